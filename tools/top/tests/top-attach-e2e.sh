#!/usr/bin/env bash
# morvik-top URL watching a running `morvik-view --sim`: the view's robots appear; the view is
# killed, and the header line says the stream is lost while the last rows stay; the view is started
# again on its port, and morvik-top is live again by itself. Ctrl-Z and fg from the shell.
#   top-attach-e2e.sh <morvik-view> <morvik-top> <terminal type>
set -euo pipefail

view=$1
program=$2
term=$3

work=$(mktemp -d /tmp/top-attach-e2e.XXXXXX)
socket="morvik-top-attach-$$"
fail_label="$term, attached"
view_pid=""
stop_view() {
  if [[ -n "$view_pid" ]]; then
    kill -KILL "$view_pid" 2>/dev/null || true
    wait "$view_pid" 2>/dev/null || true
    view_pid=""
  fi
}
source "$(dirname "${BASH_SOURCE[0]}")/top-harness.sh"
trap 'stop_view; cleanup' EXIT

# Starts the view (input from /dev/null: it then runs until a signal) and waits for its address.
start_view() {
  local port=$1 log=$work/view-$2.log
  "$view" --sim --wander --robots 12 --port "$port" </dev/null >"$log" 2>&1 &
  view_pid=$!
  wait_until "$wait_bound" "the view did not start: $(cat "$log")" grep -q "at http://" "$log"
  url=$(grep -o "http://[^ ]*" "$log")
}
view_log_has() { grep -q "$1" "$2"; }

start_view 0 first
port=${url##*:}
port=${port%/}

launch_top_in_shell 80 24 "'$program' '$url'"
wait_text "answering 12 of 12 registered"
wait_line 1 "^morvik-top  live  ${url//./\\.} "
wait_row 3000 "^ *3000 ok "

# Killed: no orderly end of the stream.
stop_view
wait_line 1 "^morvik-top  stream lost at [0-9]{2}:[0-9]{2}:[0-9]{2} \(.*\), reconnecting"
wait_text "3011 "
screen_has "answering 12 of 12" || fail "the last snapshot's header went away"

start_view "$port" second
wait_line 1 "^morvik-top  live  ${url//./\\.} "
wait_no_text "stream lost"
wait_row 3000 "^ *3000 ok "

# Suspended to the shell and back: the terminal as the shell had it, then the whole screen again.
tmux_ send-keys C-z
check_ended_in_shell 148 2
tmux_ send-keys "fg" Enter
wait_line 1 "^morvik-top  live  ${url//./\\.} "
wait_row 3000 "^ *3000 ok "
wait_line 24 "^ rows 1-12 of 12 "

tmux_ send-keys q
check_ended_in_shell 0 3
stop_view
echo "top attach e2e ($term): PASS"
