# morvik-top's terminal harness on top of the console's (a tmux server of the script's own, keys
# typed at its pane, the screen read back, bounded waits for what the screen shows). Sourced after
# the script has set `work` and `socket`; needs `set -euo pipefail`.
source "$(dirname "${BASH_SOURCE[0]}")/../../../console/tests/tmux-harness.sh"

# Generous bounds that only catch a hang: every wait ends as soon as the screen shows the text.
wait_bound=60

# The screen's line N (1 is the top).
line() { screen | sed -n "$1p"; }
line_matches() { [[ "$(line "$1")" =~ $2 ]]; }
wait_line() { wait_until "$wait_bound" "line $1 never matched: $2" line_matches "$1" "$2"; }

# The row of robot ADDRESS: the address, right-aligned, starts it.
row_of() { screen | grep -E "^ *$1 " | head -n 1 || true; }
row_matches() { [[ "$(row_of "$1")" =~ $2 ]]; }
wait_row() { wait_until "$wait_bound" "robot $1's row never matched: $2" row_matches "$1" "$2"; }

wait_text() { wait_for "$1" "$wait_bound"; }
wait_no_text() { wait_gone "$1" "$wait_bound"; }

# Whether the word in robot ADDRESS's row is drawn with the SGR colour code (31 red, 32 green, ...).
word_coloured() {
  local address=$1 word=$2 code=$3 esc=$'\e'
  local sgr="${esc}\\[[0-9;]*m" # any attribute change
  tmux_ capture-pane -e -p | grep -E "^($sgr)* *$address " |
    grep -qE "${esc}\\[([0-9]+;)*${code}(;[0-9]+)*m($sgr)*${word}"
}

# Starts the command line in a pane WIDTHxHEIGHT under TERM, with the terminal's settings before and
# after and the exit status written to the work folder; the pane stays afterwards.
launch_top() {
  local width=$1 height=$2 command=$3
  tmux_ new-session -d -s top -x "$width" -y "$height" \
    "export TERM='$term'; stty -g > '$work/stty-before'; $command; echo \$? > '$work/status'; stty -g > '$work/stty-after'; exec sleep 600"
}

# The same typed at an interactive shell, for job control (Ctrl-Z and fg). The program is the
# job's only process, as when a user types it: a wrapper in the job would stop at once on Ctrl-Z
# and let the shell take the terminal back before the program has restored it. Each prompt the
# shell shows appends the last status and the terminal's settings to $work/prompts.
launch_top_in_shell() {
  local width=$1 height=$2 command=$3
  tmux_ new-session -d -s top -x "$width" -y "$height" "exec bash --norc --noprofile -i"
  tmux_ send-keys "export TERM='$term' PS1='shell> ' PROMPT_COMMAND='echo \$? \$(stty -g) >> $work/prompts'" Enter
  wait_prompts 1
  tmux_ send-keys "$command" Enter
}
prompt_count() { [[ -f "$work/prompts" ]] && wc -l <"$work/prompts" || echo 0; }
has_prompts() { (($(prompt_count) >= $1)); }
wait_prompts() { wait_until "$wait_bound" "the shell did not come back (prompt $1)" has_prompts "$1"; }

# After the shell's prompt number N: the status the program ended with, the terminal as at the
# first prompt.
check_ended_in_shell() {
  local status=$1 prompt=$2
  wait_prompts "$prompt"
  local first last
  first=$(sed -n 1p "$work/prompts")
  last=$(sed -n "${prompt}p" "$work/prompts")
  [[ ${last%% *} == "$status" ]] || fail "exit status ${last%% *}, not $status"
  [[ ${last#* } == "${first#* }" ]] || fail "terminal settings not restored"
  [[ $(tmux_ display -p '#{alternate_on}') == 0 ]] || fail "terminal left on the alternate screen"
}

# After q or a signal: the exit status, the terminal's settings as before, off the alternate screen.
check_ended() {
  local status=$1
  wait_until "$wait_bound" "morvik-top did not end" test -s "$work/stty-after"
  [[ "$(cat "$work/status")" == "$status" ]] || fail "exit status $(cat "$work/status"), not $status"
  cmp -s "$work/stty-before" "$work/stty-after" || fail "terminal settings not restored"
  [[ $(tmux_ display -p '#{alternate_on}') == 0 ]] || fail "terminal left on the alternate screen"
  # A terminal with an alternate screen shows what was there before; one without keeps the last.
  if TERM=$term tput smcup >/dev/null 2>&1; then
    screen_lacks "morvik-top  " || fail "morvik-top's screen is still there"
  fi
  rm -f "$work/status" "$work/stty-before" "$work/stty-after"
}
