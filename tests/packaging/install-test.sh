#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, then builds and runs a consumer program against the
# installed package: through find_package (static archive) and through pkg-config (shared library).
# Usage: install-test.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER [PROGRAM...]
#        PROGRAM: a program of the build that must be installed in bin/
set -euo pipefail
build_dir=$1 source_dir=$2 cc=$3 cxx=$4
shift 4
programs=("$@")
consumer_src=$source_dir/tests/packaging/consumer

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'echo "packaging: FAILED at line $LINENO: $BASH_COMMAND"' ERR
prefix=$work/prefix

step() { echo "--- $*"; }

step "install into $prefix"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log"

step "installed files"
libdir=$(dirname "$(find "$prefix" -name libmorvik-link.a -print -quit)")
for f in include/morvik-link.h "${libdir#"$prefix"/}/libmorvik-link.a" "${libdir#"$prefix"/}/libmorvik-link.so" \
         "${libdir#"$prefix"/}/cmake/morvik-link/morvik-link-config.cmake" \
         "${libdir#"$prefix"/}/cmake/morvik-link/morvik-link-config-version.cmake" \
         "${libdir#"$prefix"/}/pkgconfig/morvik-link.pc"; do
  [[ -e $prefix/$f ]] || { echo "missing after install: $f"; exit 1; }
done
for rule in "$source_dir"/udev/*.rules; do
  [[ -e $rule ]] || continue
  [[ -e $prefix/lib/udev/rules.d/$(basename "$rule") ]] || { echo "udev rule not installed: $rule"; exit 1; }
done
for program in "${programs[@]}"; do
  [[ -x $prefix/bin/$program ]] || { echo "program not installed: $program"; exit 1; }
done

step "consumer through find_package(morvik-link)"
cmake -S "$consumer_src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log"
cmake --build "$work/cmake-build" >"$work/build.log"
"$work/cmake-build/consumer" >"$work/cmake-run.log" 2>&1 || { cat "$work/cmake-run.log"; exit 1; }
grep -q "Could not find/open device" "$work/cmake-run.log" # the real libusb answered, no base station
if ldd "$work/cmake-build/consumer" | grep -q libmorvik-link; then
  echo "morvik::link should be the static archive"; exit 1
fi
grep "consumer:" "$work/cmake-run.log"

step "a newer major version is refused"
if cmake -S "$consumer_src" -B "$work/cmake-v2" -DCMAKE_PREFIX_PATH="$prefix" -DMORVIK_WANT_VERSION=2.0 \
         -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/v2.log" 2>&1; then
  echo "find_package(morvik-link 2.0) accepted version 1"; exit 1
fi
grep -q "morvik-link-config.cmake, version: 1" "$work/v2.log"

step "consumer through pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
[[ $(pkg-config --modversion morvik-link) == "$(sed -n 's/^Version: //p' "$PKG_CONFIG_PATH/morvik-link.pc")" ]]
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$work/pc-consumer" "$consumer_src/consumer.c" \
      $(pkg-config --cflags --libs morvik-link)
LD_LIBRARY_PATH=$libdir "$work/pc-consumer" >"$work/pc-run.log" 2>&1 || { cat "$work/pc-run.log"; exit 1; }
LD_LIBRARY_PATH=$libdir ldd "$work/pc-consumer" | grep -q "libmorvik-link.so.1 => $libdir" # the installed shared library
grep "consumer:" "$work/pc-run.log"
echo "packaging: PASS"
