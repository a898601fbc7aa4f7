#!/usr/bin/env bash
# morvik-top (the hardware build) on a machine with no base station: the header says so, and
# nothing the library prints meanwhile reaches the screen; q gives the terminal back.
#   top-no-station-e2e.sh <morvik-top> <terminal type>
set -euo pipefail

program=$1
term=$2

work=$(mktemp -d /tmp/top-no-station-e2e.XXXXXX)
socket="morvik-top-no-station-$$"
fail_label="$term, no base station"
source "$(dirname "${BASH_SOURCE[0]}")/top-harness.sh"

# No base station can be found here: a port path that names no device.
launch_top 80 24 "MORVIK_BASE_STATION=no-such-port '$program' --robots 4 2>'$work/stderr'"
wait_line 2 "^base station not opened "
wait_row 3000 "^ *3000 silent "

# The communication thread goes on meanwhile: two ticks of the header's clock are well over a
# hundred exchanges it would have failed, each reported, without waiting for the base station.
clock() { line 1 | grep -oE '[0-9]{2}:[0-9]{2}:[0-9]{2}$' || true; }
first=$(clock)
clock_moved() { local now; now=$(clock); [[ -n "$now" && "$now" != "$1" ]]; }
wait_until "$wait_bound" "the clock did not move" clock_moved "$first"
second=$(clock)
wait_until "$wait_bound" "the clock did not move" clock_moved "$second"
screen_lacks "error" || fail "the library's lines reached the screen"
line_matches 2 "^base station not opened " || fail "header line 2: $(line 2)"

tmux_ send-keys q
check_ended 0
echo "top no-station e2e ($term): PASS"
