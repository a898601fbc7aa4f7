#!/usr/bin/env bash
# Builds a parent project that adds this source tree with add_subdirectory, runs its consumer on
# morvik::link (real libusb, no base station), morvik::link-shared and morvik::link-sim (the
# simulated base station), and installs the parent: nothing of morvik-link may be installed with it.
# Usage: subproject-test.sh SOURCE_DIR C_COMPILER CXX_COMPILER
set -euo pipefail
source_dir=$1 cc=$2 cxx=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'echo "subproject: FAILED at line $LINENO: $BASH_COMMAND"' ERR
build=$work/build

step() { echo "--- $*"; }

step "configure and build the parent"
cmake -S "$source_dir/tests/packaging/subproject" -B "$build" -DMORVIK_SOURCE_DIR="$source_dir" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$build" --parallel 4 >"$work/build.log" || { tail -n 40 "$work/build.log"; exit 1; }

for kind in link link-shared link-sim; do
  step "consumer on morvik::$kind"
  "$build/consumer-$kind" >"$work/$kind.log" 2>&1 || { cat "$work/$kind.log"; exit 1; }
  grep "consumer:" "$work/$kind.log"
done
grep -q "Could not find/open device" "$work/link.log"       # the real libusb answered
grep -q "Could not find/open device" "$work/link-shared.log"
if grep -q "Could not find/open device" "$work/link-sim.log"; then
  echo "morvik::link-sim did not reach the simulated base station"; exit 1
fi
# ldd's output read whole: grep -q stopping early would give ldd a SIGPIPE under pipefail.
grep -q "libmorvik-link.so.1 => $build/" <<<"$(ldd "$build/consumer-link-shared")"
if grep -q libmorvik-link <<<"$(ldd "$build/consumer-link")"; then
  echo "morvik::link should be the static archive"; exit 1
fi

step "install of the parent"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
installed=$(cd "$work/prefix" && find . -type f | sort)
if [[ $installed != "./bin/consumer-link" ]]; then
  echo "installed besides the parent's program:"; echo "$installed"; exit 1
fi
echo "subproject: PASS"
