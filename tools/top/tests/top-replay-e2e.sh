#!/usr/bin/env bash
# morvik-top URL watching `morvik-view --replay` of a recording of four wandering simulated robots:
# the header line shows the recorded time and the recording's length instead of "live", and the
# recorded robots' rows, as from a live view.
#   top-replay-e2e.sh <morvik-view> <morvik-top> <terminal type>
set -euo pipefail

view=$1
program=$2
term=$3

work=$(mktemp -d /tmp/top-replay-e2e.XXXXXX)
socket="morvik-top-replay-$$"
fail_label="$term, replay"
view_pid=""
stop_view() {
  if [[ -n "$view_pid" ]]; then
    kill -TERM "$view_pid" 2>/dev/null || true
    wait "$view_pid" 2>/dev/null || true
    view_pid=""
  fi
}
source "$(dirname "${BASH_SOURCE[0]}")/top-harness.sh"
trap 'stop_view; cleanup' EXIT

# A recording of a few hundred exchanges (each record is 160 bytes), ended by the view's own stop.
"$view" --sim --wander --robots 4 --port 0 --record "$work/run.rec" </dev/null >"$work/record.log" 2>&1 &
view_pid=$!
recorded_enough() { (($(stat -c %s "$work/run.rec" 2>/dev/null || echo 0) > 300 * 160)); }
wait_until "$wait_bound" "nothing recorded: $(cat "$work/record.log")" recorded_enough
stop_view

"$view" --replay "$work/run.rec" --loop --port 0 </dev/null >"$work/replay.log" 2>&1 &
view_pid=$!
wait_until "$wait_bound" "the replay did not start: $(cat "$work/replay.log")" grep -q "at http://" "$work/replay.log"
url=$(grep -o "http://[^ ]*" "$work/replay.log")

launch_top 80 24 "'$program' '$url'"
wait_line 1 "^morvik-top  replay [0-9]+:[0-9]{2}\.[0-9] of 0:[0-9]{2}\.[0-9] playing x1  ${url//./\\.} "
wait_text "answering 4 of 4 registered"
for address in 3000 3001 3002 3003; do
  wait_row "$address" "^ *$address ok "
done

tmux_ send-keys q
check_ended 0
stop_view
echo "top replay e2e ($term): PASS"
