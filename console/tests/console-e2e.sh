#!/usr/bin/env bash
# Runs a console program in a real terminal (a tmux pane of 120x60), types at it as a user would and
# reads the screen back.
#   console-e2e.sh sim <morvik-console-sim> [TERM]  drive the simulated robot: speed, keypad,
#                                                   arrow key, encoders, help, quit
#   console-e2e.sh hw <morvik-console> [TERM]       the hardware build starts, shows its screen
#                                                   and quits, saying that no base station opened
# The program runs with the terminal type TERM (default tmux-256color, what tmux itself sets).
# Both check the exit status 0 and that the terminal is given back as it was.
set -euo pipefail

mode=$1
program=$2
term=${3:-tmux-256color}
address=3000

work=$(mktemp -d /tmp/console-e2e.XXXXXX)
socket="morvik-console-e2e-$$"
source "$(dirname "${BASH_SOURCE[0]}")/tmux-harness.sh"

# The newest complete info screen: from its RECEPTION banner to its link quality line.
latest_frame() {
  screen | awk '/\*\*\* RECEPTION/ { frame = ""; inside = 1 }
                inside { frame = frame $0 "\n" }
                inside && / %$/ { last = frame; inside = 0 }
                END { printf "%s", last }'
}

# The line under the n-th line that reads exactly <title> in the newest screen.
value_under() { latest_frame | awk -v title="$1" -v n="$2" 'found { print; exit } $0 == title && ++seen == n { found = 1 }'; }

wait_value() {
  local title=$1 n=$2 want=$3 deadline=$((SECONDS + 15))
  until [[ "$(value_under "$title" "$n")" == "$want" ]]; do
    ((SECONDS < deadline)) || fail "\"$title\" #$n shows \"$(value_under "$title" "$n")\", not \"$want\""
    sleep 0.05
  done
}

# The pane keeps running after the program, so the terminal settings can be read afterwards.
tmux_ new-session -d -s console -x 120 -y 60 \
  "export TERM='$term'; stty -g > '$work/stty-before'; '$program'; echo \$? > '$work/status'; stty -g > '$work/stty-after'; exec sleep 600"

wait_for "Insert the robot address:" # the screen drops trailing blanks
tmux_ pipe-pane -o "cat >> '$work/output'"
tmux_ send-keys "$address" Enter

if [[ "$mode" == hw ]]; then
  # Without a base station every exchange prints its error, which scrolls the screen faster than it
  # can be read back; the recorded output shows that the info screen was drawn all the same.
  info_screen_drawn() { grep -qF "Press h for help" "$work/output" 2>/dev/null && grep -qF "RF LINK QUALITY" "$work/output"; }
  wait_until 15 "no info screen in the output within 15s" info_screen_drawn
fi

if [[ "$mode" == sim ]]; then
  wait_for "Press h for help"
  for section in "PROXIMITY AMBIENT" "GROUND AMBIENT" "ACCELEROMETER" "MOTORS ENCODERS" "ODOMETRY" \
    "*** TRANSFER robot <- pc ***" "RF LINK QUALITY"; do
    wait_for "$section"
  done

  tmux_ send-keys +
  wait_for "speed to send:  +5"
  # The numeric keypad in application mode sends escape sequences: + and - act as + and -, the
  # others as no key at all (not as the letters in their sequences: quit, sleep, avoidance, TV).
  tmux_ send-keys KP1 KP* KP/ KP5 KP0 KP. KPEnter KP+
  wait_for "speed to send: +10"
  tmux_ send-keys KP-
  wait_for "speed to send:  +5"
  [[ ! -e "$work/status" ]] || fail "a keypad key ended the program"
  wait_value FLAGS 2 0x00
  before=$(left_steps)
  [[ -n "$before" ]] || fail "no encoder line"

  hold_key Up
  wait_for "left:  +5"
  deadline=$((SECONDS + 15))
  until (($(left_steps) > before + 10)); do
    ((SECONDS < deadline)) || fail "left encoder did not rise from $before"
    sleep 0.1
  done
  stop_sender
  # Without keys the wheels stop again.
  wheels_stopped() { latest "left:" | grep -qF "left:  +0"; }
  wait_until 15 "wheel speeds did not fall back to 0" wheels_stopped

  # RECEPTION shows the status the robot sends (the simulated robot: button up, not charging);
  # TRANSFER shows flag byte 0 as the PC sends it.
  wait_value FLAGS 1 0x02
  wait_value FLAGS 2 0x00
  tmux_ send-keys u i
  wait_value FLAGS 2 0x07
  wait_value FLAGS 1 0x02
  tmux_ send-keys Space
  wait_value FLAGS 2 0x00
  wait_for "speed to send:  +0"

  tmux_ send-keys h
  wait_for "*** HELP ***"
  wait_for "the remainig bits are not used"
  wait_gone "Press h for help"
  tmux_ send-keys q # swallowed by the help screen
  tmux_ send-keys h
  wait_for "Press h for help"
  wait_gone "*** HELP ***"
  [[ ! -e "$work/status" ]] || fail "q in the help screen ended the program"
fi

tmux_ send-keys q
wait_until 15 "the program did not end after q" test -s "$work/stty-after"
status=$(cat "$work/status")
[[ "$status" == 0 ]] || fail "exit status $status"
cmp -s "$work/stty-before" "$work/stty-after" || fail "terminal settings not restored"
[[ $(tmux_ display -p '#{alternate_on}') == 0 ]] || fail "terminal left on the alternate screen"
# After the screen, one line says why nothing worked when there was no base station; none otherwise.
never="The base station was never opened: none was found, or it could not be opened."
if [[ "$mode" == hw ]]; then
  wait_for "$never"
  (($(grep -cF "$never" "$work/output") == 1)) || fail "the base station line is not there exactly once"
else
  ! grep -qF "The base station was" "$work/output" || fail "a base station line although it worked"
fi
echo "console e2e ($mode, $term): passed"
