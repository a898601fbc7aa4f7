#!/usr/bin/env bash
# morvik-top-sim in a real terminal (tmux) on twelve simulated robots: 3003 absent, 3001 stopped by
# the command timeout, 3009 with a flat battery, 3007 losing replies, 3005 on the charger. The rows
# worst first with their state words and colours, the header, the keys s and h, a resize, and q
# giving the terminal back.
#   top-e2e.sh <morvik-top-scenario> <terminal type> <width> <height>
set -euo pipefail

program=$1
term=$2
width=$3
height=$4

work=$(mktemp -d /tmp/top-e2e.XXXXXX)
socket="morvik-top-e2e-$$"
fail_label="$term, ${width}x${height}"
source "$(dirname "${BASH_SOURCE[0]}")/top-harness.sh"

launch_top "$width" "$height" "'$program' --robots 12"

# --- the swarm as the view judges it ------------------------------------------------------------
wait_text "answering 11 of 12 registered"
wait_row 3003 "^ *3003 silent +0% +never +- "
wait_row 3001 "^ *3001 timeout .* stopped"
wait_row 3005 "^ *3005 charging .* chg "
wait_row 3007 "^ *3007 weak "
wait_row 3009 "^ *3009 battery +[0-9]+% +[0-9.]+s +[0-9]% "
wait_line 3 "^silent 1  timeout 1  battery 1  weak 1  charging 1  ok 7 +sort: state$"
# Worst first, then by address.
wait_line 5 "^ *3003 silent"
wait_line 6 "^ *3001 timeout"
wait_line 7 "^ *3009 battery"
wait_line 8 "^ *3007 weak"
wait_line 9 "^ *3005 charging"
wait_line 10 "^ *3000 ok"
wait_line 16 "^ *3011 ok"
line_matches 1 "^morvik-top  live  http://127\.0\.0\.1:[0-9]+/ .* [0-9]{2}:[0-9]{2}:[0-9]{2}$" ||
  fail "header line: $(line 1)"
line_matches 4 "ADDR STATE +LINK +SEEN +BATTERY +LEFT +RIGHT +PROX +TIMEOUT" || fail "titles: $(line 4)"
line_matches "$height" "^ rows 1-12 of 12 .*h help" || fail "footer: $(line "$height")"
if ((width >= 200)); then
  line_matches 4 "MISSED +X mm +Y mm +HEAD +P0 .* P7" || fail "no extra columns at $width: $(line 4)"
else
  line_matches 4 "P7" && fail "extra columns that do not fit $width: $(line 4)"
fi

# Each word in its own colour where the terminal has colours; bold for the three that need someone
# to act where it has none (the words above are there either way).
if (($(TERM=$term tput colors 2>/dev/null || echo 0) >= 8)); then
  word_coloured 3003 silent 31 || fail "silent is not red"
  word_coloured 3001 timeout 35 || fail "timeout is not magenta"
  word_coloured 3009 battery 33 || fail "battery is not yellow"
  word_coloured 3007 weak 33 || fail "weak is not yellow"
  word_coloured 3005 charging 36 || fail "charging is not cyan"
  word_coloured 3000 ok 32 || fail "ok is not green"
else
  tmux_ capture-pane -e -p | grep -qE $'\e\\[([0-9]+;)*3[1-7](;[0-9]+)*m' && fail "colours on a terminal without them"
  word_coloured 3003 silent 1 || fail "silent is not bold"
  word_coloured 3001 timeout 1 || fail "timeout is not bold"
  word_coloured 3009 battery 1 || fail "battery is not bold"
fi

# --- s cycles the order, h shows the keys -------------------------------------------------------
tmux_ send-keys s
wait_text "sort: address"
wait_line 5 "^ *3000 "
wait_line 16 "^ *3011 "
tmux_ send-keys s
wait_text "sort: battery"
wait_line 5 "^ *3009 battery"
tmux_ send-keys s
wait_text "sort: link"
wait_line 5 "^ *3003 silent"
wait_line 6 "^ *3007 weak"
tmux_ send-keys s
wait_text "sort: state"
wait_line 5 "^ *3003 silent"

tmux_ send-keys h
wait_line 5 "^ Keys$"
wait_text "PgUp, PgDn"
wait_line "$height" "^ h back to the robots"
tmux_ send-keys h
wait_line 5 "^ *3003 silent"

# --- a resize: the rows and the footer follow ---------------------------------------------------
if ((width >= 200)); then
  other_width=80 other_height=24
else
  other_width=200 other_height=60
fi
tmux_ resize-window -t top -x "$other_width" -y "$other_height"
wait_line "$other_height" "^ rows 1-12 of 12 "
wait_line 5 "^ *3003 silent"
if ((other_width >= 200)); then
  wait_line 4 "MISSED .* P7"
else
  wait_no_text "P7"
fi
tmux_ resize-window -t top -x "$width" -y "$height"
wait_line "$height" "^ rows 1-12 of 12 "
wait_line 16 "^ *3011 ok"

# --- q gives the terminal back ------------------------------------------------------------------
tmux_ send-keys q
check_ended 0
echo "top e2e ($term, ${width}x${height}): PASS"
