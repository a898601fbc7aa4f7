#!/usr/bin/env bash
# morvik-top --sim --wander (the hardware build handing over to morvik-top-sim) on 100 wandering
# simulated robots in an 80x24 terminal: the wheel speeds show, the rows scroll with the arrows,
# PgUp/PgDn, Home and End as this terminal type sends them; Ctrl-C ends it like q, with the
# terminal given back.
#   top-scroll-e2e.sh <morvik-top> <terminal type>
set -euo pipefail

program=$1
term=$2

work=$(mktemp -d /tmp/top-scroll-e2e.XXXXXX)
socket="morvik-top-scroll-$$"
fail_label="$term, 100 robots"
source "$(dirname "${BASH_SOURCE[0]}")/top-harness.sh"

# A terminal type it cannot use (unknown, or one that cannot move the cursor): one line, status 1,
# the robots it started stopped again.
for refused in "no-such-terminal|" "dumb|: it cannot move the cursor"; do
  refused_term=${refused%%|*}
  status=0
  TERM=$refused_term "$program" --sim --robots 2 </dev/null >"$work/out" 2>"$work/err" || status=$?
  ((status == 1)) || fail "TERM=$refused_term: exit status $status, not 1"
  [[ $(cat "$work/err") == "morvik-top: cannot use the terminal (TERM=$refused_term${refused#*|})" ]] ||
    fail "TERM=$refused_term: $(cat "$work/err")"
done

launch_top 80 24 "'$program' --sim --wander --robots 100"
wait_text "answering 100 of 100 registered"
wait_line 1 "\(own robots, simulated\)"
# The wander behaviour drives: speeds other than 0 after the battery column.
wheels_turn() { screen | grep -qE "^ *30[0-9]{2} .*% +[+-][0-9]+ +[+-]?[0-9]+ "; }
wait_until "$wait_bound" "no robot shows a wheel speed" wheels_turn
# By address, so that the order does not change with the robots' states.
tmux_ send-keys s
wait_text "sort: address"

# Nineteen rows a page: lines 5 to 23.
expect_page() {
  local first=$1 last=$2
  wait_line 24 "^ rows $((first - 2999))-$((last - 2999)) of 100 "
  wait_line 5 "^ *$first "
  wait_line 23 "^ *$last "
}
expect_page 3000 3018
tmux_ send-keys NPage
expect_page 3019 3037
tmux_ send-keys NPage
expect_page 3038 3056
tmux_ send-keys PPage
expect_page 3019 3037
tmux_ send-keys End
expect_page 3081 3099
tmux_ send-keys Down # at the end already
tmux_ send-keys Up
expect_page 3080 3098
tmux_ send-keys Home
expect_page 3000 3018
tmux_ send-keys Down Down
expect_page 3002 3020
tmux_ send-keys Up
expect_page 3001 3019
# Sorting again starts at the top of the new order.
tmux_ send-keys s
wait_text "sort: battery"
wait_line 24 "^ rows 1-19 of 100 "

tmux_ send-keys C-c
check_ended 130
echo "top scroll e2e ($term): PASS"
