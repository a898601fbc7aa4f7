# The terminal harness of the console's end-to-end scripts: a tmux server of the script's own, keys
# typed at its pane and the screen read back. Sourced after the script has set
#   work    a scratch folder, removed on exit
#   socket  the tmux server's name (a script may change it between cases); its server is killed on
#           exit
# A failure names `fail_label` when that is set. Needs `set -euo pipefail` in the script.

tmux_() { tmux -L "$socket" -f /dev/null "$@"; }

# The background key sender started by hold_key, if any.
sender=""
stop_sender() {
  if [[ -n "$sender" ]]; then
    kill "$sender" 2>/dev/null || true
    wait "$sender" 2>/dev/null || true
    sender=""
  fi
}
cleanup() {
  stop_sender
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL${fail_label:+ ($fail_label)}: $*"
  echo "---- screen ----"
  tmux_ capture-pane -p 2>/dev/null || true
  exit 1
}

screen() { tmux_ capture-pane -p 2>/dev/null; }

# Runs the command every 50 ms until it succeeds; fails with the message after `seconds` (the bound
# only catches a hang).
#   wait_until <seconds> <message> <command> [arguments...]
wait_until() {
  local seconds=$1 message=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || fail "$message"
    sleep 0.05
  done
}

screen_has() { screen | grep -qF -- "$1"; }
screen_lacks() { ! screen_has "$1"; }

# Polls the screen until the fixed text shows (or is gone), for at most `seconds` (default 15).
wait_for() { wait_until "${2:-15}" "no \"$1\" on the screen within ${2:-15}s" screen_has "$1"; }
wait_gone() { wait_until "${2:-15}" "\"$1\" still on the screen after ${2:-15}s" screen_lacks "$1"; }

# The screen scrolls as it is redrawn, so the newest value of a line is its last occurrence.
latest() { screen | grep -F -- "$1" | tail -n 1; }

# The left encoder's newest value on the info screen, as a plain integer (empty without the line).
left_steps() { latest "l: " | sed -n 's/^l: \([+-][0-9]*\) r:.*/\1/p' | sed 's/^+//; s/^\(-\?\)0*\([0-9]\)/\1\2/'; }

# Waits until the left encoder has shown `count` different values other than 0. The screen shows a
# speed as soon as it is in the table; the encoders count only once an exchange has carried it to
# the robot, and each new value came in a reply of its own.
#   wait_encoder_values <count> [seconds]
wait_encoder_values() {
  local count=$1 seconds=${2:-15} seen=" " steps
  local deadline=$((SECONDS + seconds))
  while (($(wc -w <<<"$seen") < count)); do
    steps=$(left_steps)
    if [[ -n $steps && $steps != 0 && $seen != *" $steps "* ]]; then seen+="$steps "; fi
    ((SECONDS < deadline)) || fail "the left encoder showed only [$seen] within ${seconds}s: no exchange carried the speed"
    sleep 0.05
  done
}

# Keeps the key coming in the background faster than the console's 100 ms key timeout, as a held
# key's repeats do, until stop_sender.
hold_key() {
  (while :; do tmux_ send-keys "$1" 2>/dev/null || exit 0; sleep 0.03; done) &
  sender=$!
}
