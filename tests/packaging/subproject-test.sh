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
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log" ||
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

# check_flags BUILD_DIR WERROR(0|1): morvik-link's own sources are compiled with its warnings (and
# -Werror when asked), the parent's programs with none of them.
check_flags() {
  /usr/bin/python3 - "$1/compile_commands.json" "$source_dir" "$2" <<'PY'
import json, sys
commands, source, werror = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3] == "1"
faults, ours, parents = [], 0, 0
for entry in commands:
    flags, path = entry["command"].split(), entry["file"]
    if "/tests/packaging/" in path:
        parents += 1
        faults += [f"{path} gets {f}" for f in ("-Wall", "-Wextra", "-Wpedantic", "-Werror") if f in flags]
    elif path.startswith(source + "/"):
        ours += 1
        wanted = ("-Wall", "-Wextra", "-Wpedantic") + (("-Werror",) if werror else ())
        faults += [f"{path} lacks {f}" for f in wanted if f not in flags]
        if not werror and "-Werror" in flags:
            faults.append(f"{path} gets -Werror, not asked for")
if not ours or not parents:
    faults.append(f"compile commands of {ours} own and {parents} parent sources")
print("\n".join(faults) or f"flags: {ours} own sources with the warnings, {parents} of the parent without")
sys.exit(1 if faults else 0)
PY
}
step "warnings: on morvik-link's sources only"
check_flags "$build" 0
"$build/warning-consumer"

step "a parent asking for MORVIK_WERROR: its own code with a warning still builds"
strict=$work/strict
cmake -S "$source_dir/tests/packaging/subproject" -B "$strict" -DMORVIK_SOURCE_DIR="$source_dir" \
      -DPARENT_WANTS_MORVIK_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/strict-configure.log" ||
  { cat "$work/strict-configure.log"; exit 1; }
cmake --build "$strict" --target warning-consumer --parallel 4 >"$work/strict-build.log" ||
  { tail -n 40 "$work/strict-build.log"; exit 1; }
check_flags "$strict" 1
"$strict/warning-consumer"

step "install of the parent"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
installed=$(cd "$work/prefix" && find . -type f | sort)
if [[ $installed != "./bin/consumer-link" ]]; then
  echo "installed besides the parent's program:"; echo "$installed"; exit 1
fi
echo "subproject: PASS"
