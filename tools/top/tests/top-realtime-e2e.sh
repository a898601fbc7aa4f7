#!/usr/bin/env bash
# morvik-top --realtime running its own robots in a real terminal (tmux): the communication thread,
# and no other thread of the program, runs at the asked priority while the screen stays live, and
# q ends it as ever. Granting real-time priority needs root here.
#   top-realtime-e2e.sh <morvik-top> <terminal type>
set -euo pipefail

program=$1
term=$2

if [[ $(id -u) != 0 ]]; then
  echo "SKIP: granting real-time priority needs root here"
  exit 0
fi
work=$(mktemp -d /tmp/top-realtime-e2e.XXXXXX)
socket="morvik-top-realtime-$$"
fail_label="$term"
source "$(dirname "${BASH_SOURCE[0]}")/top-harness.sh"

launch_top 100 30 "'$program' --sim --realtime 12 --robots 3"
wait_text "answering 3 of 3 registered"

# The program is the pane shell's child (--sim hands over by exec, in the same process).
shell=$(tmux_ display-message -p -t top '#{pane_pid}')
pid=$(ps -o pid= --ppid "$shell" | head -n 1 | tr -d ' ')
[[ -n $pid ]] || fail "no program under the pane's shell $shell"
raised=0
for task in /proc/"$pid"/task/*; do
  tid=${task##*/}
  name=$(cat "$task/comm")
  schedule=$(chrt -p "$tid" | sed -n 's/.*current scheduling \(policy\|priority\): //p' | tr '\n' ' ')
  if [[ $name == morvik-comm ]]; then
    [[ $schedule == "SCHED_FIFO 12 " ]] || fail "the communication thread runs at '$schedule'"
    raised=$((raised + 1))
  else
    [[ $schedule == "SCHED_OTHER 0 " ]] || fail "thread $tid ($name) runs at '$schedule'"
  fi
done
((raised == 1)) || fail "$raised threads named morvik-comm"

tmux_ send-keys q
check_ended 0
echo "top realtime e2e ($term): PASS"
