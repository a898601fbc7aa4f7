#!/usr/bin/env bash
# Every way of leaving morvik-console-sim, in a real terminal (a tmux pane), while the user holds the
# up arrow: q, end of input, Ctrl-C, Ctrl-\, SIGTERM, SIGHUP, the terminal closed, the screen's
# output pipe closed, and Ctrl-Z with fg. Afterwards the simulated robot must have got speed 0, the
# exit status must be the usual one for the way out, and the terminal must be as it was. Also the
# address prompt's refusals.
#   console-quit-e2e.sh <morvik-console-sim-report> <terminal type>
# The program is morvik-console-sim's own course under a main that writes down, at the end, the
# speeds of every command packet and what the simulated robot last received.
set -euo pipefail

program=$1
term=$2
address=3000

work=$(mktemp -d /tmp/console-quit-e2e.XXXXXX)
socket="morvik-console-quit-$$"
source "$(dirname "${BASH_SOURCE[0]}")/tmux-harness.sh"

case_name=""
fail_label="$term, $case_name"

wait_file() { wait_until 15 "$2 within 15s" test -s "$1"; }

# Each case has a folder of its own, and a fresh pane running a shell command line; the pane stays
# afterwards.
prepare() {
  tmux_ kill-server 2>/dev/null || true
  case_name=$1
  fail_label="$term, $case_name"
  dir=$work/$case_name
  mkdir -p "$dir"
  socket="morvik-console-quit-$$-$case_name" # a server of its own, not one still going away
}
launch() {
  tmux_ new-session -d -s quit -x 120 -y 60 "export TERM='$term' MORVIK_PROBE_DIR='$dir'; ulimit -c 0; $1; exec sleep 600"
}


# The shell of the pane survives Ctrl-C and Ctrl-\ (a trap), and the program starts with the
# default actions, as from an interactive shell.
plain_run() { echo "trap true INT QUIT; stty -g > '$dir/stty-before'; '$program'; echo \$? > '$dir/status'; stty -g > '$dir/stty-after'"; }

# Address, speed step 50, then the up arrow kept coming faster than the 100 ms key timeout, as a
# held key's repeats do, until the robot drives: its encoders count, so an exchange carried the speed.
drive() {
  wait_for "Insert the robot address:"
  tmux_ send-keys "$address" Enter
  wait_for "Press h for help"
  for _ in 1 2 3 4 5 6 7 8 9 10; do tmux_ send-keys +; done
  wait_for "speed to send: +50"
  hold_key Up
  wait_for "left: +50"
  wait_encoder_values 1
}

# The report: the robot's last speeds stop, the last packet sent stops, and the robot did drive
# (with the speeds given, by default 50 50).
check_stopped() {
  local drove=${1:-50 50}
  wait_file "$dir/report" "no report: the program did not end"
  stop_sender
  grep -qx "robot 0 0" "$dir/report" || fail "the robot was left with speeds $(grep '^robot' "$dir/report")"
  [[ "$(grep '^packet' "$dir/report" | tail -n 1 | cut -d' ' -f3-)" == "0 0" ]] ||
    fail "the last packet sent $(grep '^packet' "$dir/report" | tail -n 1)"
  grep -q "^packet [0-9]* $drove$" "$dir/report" || fail "the robot never drove"
}

check_status() {
  wait_file "$dir/stty-after" "the shell did not go on after the program"
  [[ "$(cat "$dir/status")" == "$1" ]] || fail "exit status $(cat "$dir/status"), not $1"
  cmp -s "$dir/stty-before" "$dir/stty-after" || fail "terminal settings not restored"
  [[ $(tmux_ display -p '#{alternate_on}') == 0 ]] || fail "terminal left on the alternate screen"
}

pid() { cat "$dir/pid"; }

# --- quitting while the robot drives ---------------------------------------------------------
for way in q ctrl-c ctrl-backslash sigterm sighup; do
  prepare "$way"
  launch "$(plain_run)"
  drive
  case $way in
  q) tmux_ send-keys q; want=0 ;;
  ctrl-c) tmux_ send-keys C-c; want=130 ;;
  ctrl-backslash) tmux_ send-keys -H 1c; want=131 ;;
  sigterm) kill -TERM "$(pid)"; want=143 ;;
  sighup) kill -HUP "$(pid)"; want=129 ;;
  esac
  check_stopped
  check_status "$want"
done

# The terminal window closed: the program gets SIGHUP and its terminal is gone.
prepare terminal-closed
launch "'$program'"
drive
tmux_ kill-server
check_stopped

# The screen goes to a pipe that nobody reads and whose reader ends once the robot pivots: the
# output blocks once the pipe is full, and the write blocked at the reader's end raises SIGPIPE.
# With the output not a terminal, the terminal stays in line mode, so the keys come as one line:
# the speed step, then many pivot keys, one per pass.
prepare output-pipe-closed
mkfifo "$dir/release"
launch "trap true INT QUIT; '$program' | { read -r _ < '$dir/release'; }; echo \$? > '$dir/status'"
wait_file "$dir/pid" "the program did not start"
tmux_ send-keys "$address" Enter
tmux_ send-keys "++++++++++$(printf 'a%.0s' $(seq 1 300))" Enter
robot_pivots() { grep -qx "robot $address -50 50" "$dir/robots" 2>/dev/null; }
wait_until 30 "the simulated robot never got the pivot's speeds" robot_pivots
output_blocked() { [[ $(cat "/proc/$(pid)/wchan" 2>/dev/null) == *pipe_write ]]; }
wait_until 30 "the program's output never blocked on the full pipe" output_blocked
echo >"$dir/release"
check_stopped "-50 50"
wait_file "$dir/status" "the shell did not go on after the program"

# --- end of input: the keys come from a pipe that ends -----------------------------------------
for input in '3000\n' '3000\n+++h'; do
  prepare "end-of-input-$(tr -dc 'a-z0-9' <<<"$input")"
  launch "stty -g > '$dir/stty-before'; (printf '$input'; sleep 1) | '$program'; echo \$? > '$dir/status'; stty -g > '$dir/stty-after'"
  wait_file "$dir/report" "the program did not end at the end of its input"
  grep -qx "robot 0 0" "$dir/report" || fail "the robot was left with speeds $(grep '^robot' "$dir/report")"
  check_status 0
done

# --- Ctrl-Z: the robot stops before the program is suspended, the shell gets its terminal back -----
prepare suspend
tmux_ new-session -d -s quit -x 120 -y 60 "export TERM='$term' MORVIK_PROBE_DIR='$dir' PS1='shell> '; exec bash --norc --noprofile -i"
wait_for "shell>"
tmux_ send-keys "stty -g > '$dir/stty-before'; '$program'" Enter
drive
tmux_ send-keys C-z
stop_sender
wait_for "Stopped"
# Arrows sent after the stop go to the shell and fetch its history; they come before these keys,
# which clear the line again.
tmux_ send-keys C-e C-u
tmux_ send-keys "stty -g > '$dir/stty-suspended'" Enter
wait_file "$dir/stty-suspended" "no shell after Ctrl-Z"
cmp -s "$dir/stty-before" "$dir/stty-suspended" || fail "terminal settings not given back while suspended"
sleep 1 # the time the program stays suspended: the gap in the packets checked below
tmux_ send-keys "fg; echo \$? > '$dir/status'" Enter
wait_for "Press h for help"
tmux_ send-keys Up
wait_for "left: +50" # keys act again after fg
tmux_ send-keys q
wait_file "$dir/report" "no report: the program did not end after fg and q"
wait_file "$dir/status" "no status after fg and q"
[[ "$(cat "$dir/status")" == 0 ]] || fail "exit status $(cat "$dir/status") after fg and q"
# The longest pause between two packets is the suspension; the packet before it stopped the robot.
gap=$(awk '$1 == "packet" { if (seen && $2 - t > best) { best = $2 - t; before = prev } t = $2; prev = $3 " " $4; seen = 1 }
           END { print best, before }' "$dir/report")
read -r longest speeds_before <<<"${gap%% *} ${gap#* }"
((longest > 800000)) || fail "no pause of the packets while suspended (longest gap ${longest} us)"
[[ "$speeds_before" == "0 0" ]] || fail "the robot was suspended with speeds $speeds_before"

# --- the base station unplugged while the console runs: one line about it after the screen -------
prepare base-station-lost
launch "$(plain_run)"
drive
stop_sender
touch "$dir/unplug"
wait_for "bulk write error -4"
tmux_ send-keys q
check_status 0
lost="The base station was lost while the console ran: it was unplugged."
wait_for "$lost"
(($(screen | grep -cF "$lost") == 1)) || fail "the lost line is not there exactly once"
screen | grep -qF "The base station was never opened" && fail "a never-opened line after a loss"

# --- the address prompt -------------------------------------------------------------------------
prepare prompt-refusals
launch "$(plain_run)"
wait_for "Insert the robot address:"
for refused in abc 65536 -1; do
  tmux_ send-keys -l -- "$refused"
  tmux_ send-keys Enter
done
tmux_ send-keys "" Enter
all_refused() { (($(screen | grep -cF "The robot address is a whole number from 0 to 65535.") == 4)); }
wait_until 15 "the refusals were not all answered" all_refused
[[ ! -e "$dir/status" ]] || fail "the program ended at a refused address"
tmux_ send-keys "$address" Enter
wait_for "Press h for help"
tmux_ send-keys q
check_status 0

prepare prompt-end-of-input
launch "printf 'abc\n' | '$program'; echo \$? > '$dir/status'"
wait_file "$dir/status" "the program did not end at the end of input at the prompt"
[[ "$(cat "$dir/status")" == 1 ]] || fail "exit status $(cat "$dir/status") at the end of input at the prompt, not 1"

echo "console quit e2e ($term): passed"
