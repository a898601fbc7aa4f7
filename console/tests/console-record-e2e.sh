#!/usr/bin/env bash
# morvik-console-sim --record FILE in a real terminal (a tmux pane): the user drives the robot for a
# moment and quits; the file then holds the exchanges, read back by morvik-export: the robot's
# registration, commands carrying the speed the user drove with, replies from the robot, the end
# mark. Also the refusals before the prompt: a file that cannot be created, wrong arguments.
#   console-record-e2e.sh <morvik-console-sim> <morvik-export> [TERM]
set -euo pipefail

program=$1
export_program=$2
term=${3:-tmux-256color}
address=3000

work=$(mktemp -d /tmp/console-record-e2e.XXXXXX)
socket="morvik-console-record-$$"
source "$(dirname "${BASH_SOURCE[0]}")/tmux-harness.sh"

# Refusals come before the prompt, with the reason, and start nothing.
set +e
"$program" --record /nonexistent-morvik-folder/run.rec </dev/null >"$work/refused.out" 2>"$work/refused.err"
status=$?
set -e
[[ $status == 1 ]] || fail "unwritable file: exit status $status, not 1"
grep -qF "morvik-link: cannot record to /nonexistent-morvik-folder/run.rec: No such file or directory" \
  "$work/refused.err" || fail "unwritable file: no reason on stderr: $(cat "$work/refused.err")"
! grep -qF "Insert the robot address" "$work/refused.out" || fail "unwritable file: the prompt still came"
for args in "--record" "--frobnicate" "--record a b" "extra"; do
  set +e
  # shellcheck disable=SC2086
  "$program" $args </dev/null >/dev/null 2>"$work/usage.err"
  status=$?
  set -e
  [[ $status == 2 ]] || fail "arguments '$args': exit status $status, not 2"
  grep -qF "usage: " "$work/usage.err" || fail "arguments '$args': no usage line"
done

# A recorded run in the terminal.
record=$work/run.rec
tmux_ new-session -d -s console -x 120 -y 60 \
  "export TERM='$term'; '$program' --record '$record'; echo \$? > '$work/status'; exec sleep 600"
wait_for "Insert the robot address:"
tmux_ send-keys "$address" Enter
wait_for "Press h for help"
tmux_ send-keys +
wait_for "speed to send:  +5"
hold_key Up
wait_for "left:  +5"
# Three encoder values, each from a motor reply of its own: with one kind in five carrying them,
# more than ten replies are in the file.
wait_encoder_values 3
stop_sender
tmux_ send-keys q
wait_until 15 "the program did not end after q" test -s "$work/status"
[[ $(cat "$work/status") == 0 ]] || fail "exit status $(cat "$work/status")"

"$export_program" "$record" --csv "$work/run.csv" >"$work/summary" || fail "morvik-export: $(cat "$work/summary")"
grep -qF "closed by stopRecording" "$work/summary" || fail "no end mark: $(cat "$work/summary")"
grep -qE "registrations  [1-9]" "$work/summary" || fail "no registration: $(cat "$work/summary")"
# Command slot 0 of a packet: packet bytes 1..15; the right and left speed bytes are packet bytes 5
# and 6 (hex digits 10..13), the address bytes 14 and 15 (digits 28..31). Speed +5 goes out as 0x85.
driven=$(awk -F, '$1 == "command" { c = $NF; if (substr(c, 29, 4) == "0bb8" && substr(c, 11, 4) == "8585") n++ }
                  END { print n + 0 }' "$work/run.csv")
((driven > 0)) || fail "no command packet carried speed +5 for robot $address"
replies=$(awk -F, -v a="$address" '$1 == "reply" && $5 == a { n++ } END { print n + 0 }' "$work/run.csv")
((replies > 10)) || fail "only $replies replies from robot $address in the file"
echo "console record e2e ($term): passed ($driven driven packets, $replies replies)"
