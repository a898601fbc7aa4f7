#!/bin/bash
# --sim execs PROGRAM-sim from the folder of the running executable (not from PATH, not from the
# working folder), with the arguments unchanged; without it, one line says what is missing.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin" "$dir/elsewhere"
cp "$probe" "$dir/bin/probe"
# A decoy of the same name on PATH and in the working folder must not be the one run.
printf '#!/bin/sh\necho decoy\n' > "$dir/elsewhere/probe-sim"
chmod +x "$dir/elsewhere/probe-sim"

out=$(cd "$dir/elsewhere" && PATH="$dir/elsewhere:$PATH" "$dir/bin/probe" --sim 3000 "two words" 2>&1)
rc=$?
[ $rc -eq 1 ] || { echo "without a simulator build: status $rc, want 1"; exit 1; }
case $out in
  "probe: cannot run $dir/bin/probe-sim: No such file or directory") ;;
  *) echo "without a simulator build: $out"; exit 1 ;;
esac

cp "$probe" "$dir/bin/probe-sim"
out=$(cd "$dir/elsewhere" && PATH="$dir/elsewhere:$PATH" "$dir/bin/probe" --sim 3000 "two words" 2>&1)
rc=$?
[ $rc -eq 0 ] || { echo "hand-over: status $rc ($out)"; exit 1; }
[ "$out" = "simulator build: --sim 3000 two words" ] || { echo "hand-over: $out"; exit 1; }
echo "hand-over: PASS"
