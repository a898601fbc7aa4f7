#!/usr/bin/env bash
# A function newly declared in the public header is exported by the next build, without running
# CMake by hand: the shared library's version script is made from the header at configure time, so
# the header must be a configure dependency. Works on a copy of the source tree.
# Usage: new-export-test.sh SOURCE_DIR C_COMPILER CXX_COMPILER NM
set -euo pipefail
source_dir=$1 cc=$2 cxx=$3 nm=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'echo "new export: FAILED at line $LINENO: $BASH_COMMAND"' ERR
src=$work/src build=$work/build

mkdir "$src"
tar -C "$source_dir" --exclude=./out --exclude=./build-win --exclude=./.git -cf - . | tar -C "$src" -xf -
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DMORVIK_BUILD_TESTS=OFF -DMORVIK_BUILD_BENCH=OFF -DMORVIK_BUILD_CONSOLE=OFF -DMORVIK_BUILD_EXAMPLES=OFF \
      -DMORVIK_INSTALL=OFF >"$work/configure.log"
cmake --build "$build" --target morvik-link-shared --parallel 4 >"$work/build.log"
library=$(find "$build/library" -name 'libmorvik-link.so.*.*' -print -quit)
if grep -q morvikNewlyDeclared <<<"$("$nm" -D --defined-only "$library")"; then
  echo "the probe function is exported before it exists"; exit 1
fi

echo "--- declare and define a new function, then build again"
cat >>"$src/library/include/morvik-link.h" <<'HEADER'
#ifdef __cplusplus
extern "C" {
#endif
MORVIK_LINK_API int32_t morvikNewlyDeclared(void);
#ifdef __cplusplus
}
#endif
HEADER
cat >>"$src/library/morvik-lib/getters.cpp" <<'SOURCE'
extern "C" int32_t morvikNewlyDeclared(void) {
  return 42;
}
SOURCE
cmake --build "$build" --target morvik-link-shared --parallel 4 >"$work/rebuild.log"
library=$(find "$build/library" -name 'libmorvik-link.so.*.*' -print -quit)
grep -q " T morvikNewlyDeclared$" <<<"$("$nm" -D --defined-only "$library")"
echo "new export: PASS"
