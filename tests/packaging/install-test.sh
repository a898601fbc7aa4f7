#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, then builds and runs a consumer program against the
# installed package: through find_package (static archive; shared library only, on a machine without
# libusb's development files) and through pkg-config (shared library). With MORVIK_TEST_VIEW set, a
# C program that serves the live view on the simulator, built both ways as well.
# Usage: install-test.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER [PROGRAM...]
#        PROGRAM: a program of the build that must be installed in bin/
set -euo pipefail
build_dir=$1 source_dir=$2 cc=$3 cxx=$4
shift 4
programs=("$@")
consumer_src=$source_dir/tests/packaging/consumer
view_consumer_src=$source_dir/tests/packaging/view-consumer

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'echo "packaging: FAILED at line $LINENO: $BASH_COMMAND"' ERR
prefix=$work/prefix

step() { echo "--- $*"; }
# The libraries a program loads. Read whole before grep -q looks at them: piping ldd into grep -q
# fails now and then under pipefail, when grep stops reading and ldd gets SIGPIPE.
deps() { ldd "$1"; }

step "install into $prefix"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log"

step "installed files"
libdir=$(dirname "$(find "$prefix" -name libmorvik-link.a -print -quit)")
for f in include/morvik-link.h include/morvik-sim.h "${libdir#"$prefix"/}/libmorvik-link.a" \
         "${libdir#"$prefix"/}/libmorvik-link.so" "${libdir#"$prefix"/}/libmorvik-link-sim.a" \
         "${libdir#"$prefix"/}/libmorvik-link-sim.so" "${libdir#"$prefix"/}/pkgconfig/morvik-link-sim.pc" \
         "${libdir#"$prefix"/}/cmake/morvik-link/morvik-link-config.cmake" \
         "${libdir#"$prefix"/}/cmake/morvik-link/morvik-link-config-version.cmake" \
         "${libdir#"$prefix"/}/pkgconfig/morvik-link.pc"; do
  [[ -e $prefix/$f ]] || { echo "missing after install: $f"; exit 1; }
done
if [[ -n ${MORVIK_TEST_VIEW:-} ]]; then
  for f in include/morvik-view.h "${libdir#"$prefix"/}/libmorvik-view.a" "${libdir#"$prefix"/}/pkgconfig/morvik-view.pc" \
           "${libdir#"$prefix"/}/cmake/morvik-link/morvik-view-targets.cmake"; do
    [[ -e $prefix/$f ]] || { echo "missing after install: $f"; exit 1; }
  done
fi
if [[ -n ${MORVIK_TEST_TRACK:-} ]]; then
  for f in include/morvik-track.h "${libdir#"$prefix"/}/libmorvik-track.a" "${libdir#"$prefix"/}/pkgconfig/morvik-track.pc" \
           "${libdir#"$prefix"/}/cmake/morvik-link/morvik-track-targets.cmake"; do
    [[ -e $prefix/$f ]] || { echo "missing after install: $f"; exit 1; }
  done
fi
for rule in "$source_dir"/udev/*.rules; do
  [[ -e $rule ]] || continue
  [[ -e $prefix/lib/udev/rules.d/$(basename "$rule") ]] || { echo "udev rule not installed: $rule"; exit 1; }
done
limits=$prefix/etc/security/limits.d/morvik-link-realtime.conf
[[ -e $limits ]] || { echo "limits file not installed: $limits"; exit 1; }
# pam_limits takes "<@group> <type> rtprio <value>": the group the udev rule gives the device to.
group=$(sed -n 's/.*GROUP="\([^"]*\)".*/\1/p' "$source_dir"/udev/70-morvik-base-station.rules)
grep -Eq "^@$group[[:space:]]+-[[:space:]]+rtprio[[:space:]]+[1-9][0-9]*$" "$limits" ||
  { echo "the limits file grants no rtprio to @$group: $(grep -v '^#' "$limits")"; exit 1; }
for program in "${programs[@]}"; do
  [[ -x $prefix/bin/$program ]] || { echo "program not installed: $program"; exit 1; }
done

step "installed programs look for shared libraries in the prefix's libdir, wherever the prefix is"
for program in "${programs[@]}"; do
  runpath=$(readelf -d "$prefix/bin/$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
  [[ $runpath == '$ORIGIN/'* && $(realpath -m "$prefix/bin/${runpath#'$ORIGIN/'}") == "$(realpath "$libdir")" ]] ||
    { echo "$program: RUNPATH '$runpath' does not lead to $libdir"; exit 1; }
done

# The folder where the loader, without LD_LIBRARY_PATH, finds library $2 for program $1 (its real
# path).
loaded_from() {
  local path
  path=$(env -u LD_LIBRARY_PATH ldd "$1" | sed -n "s|.*$2 => \([^ ]*\) .*|\1|p")
  [[ -n $path ]] && realpath "$(dirname "$path")"
}

step "consumer through find_package(morvik-link)"
cmake -S "$consumer_src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log"
cmake --build "$work/cmake-build" >"$work/build.log"
"$work/cmake-build/consumer" >"$work/cmake-run.log" 2>&1 || { cat "$work/cmake-run.log"; exit 1; }
grep -q "Could not find/open device" "$work/cmake-run.log" # the real libusb answered, no base station
if grep -q libmorvik-link <<<"$(deps "$work/cmake-build/consumer")"; then
  echo "morvik::link should be the static archive"; exit 1
fi
grep "consumer:" "$work/cmake-run.log"

# Runs the sim consumer $1 (sim-consumer or view-consumer) and checks that it reached no libusb and
# linked the library $2 (or none).
run_sim_consumer() {
  local exe=$1 lib=$2 name
  name=$(basename "$1")
  local log=$work/$(basename "$(dirname "$1")")-$name-run.log
  LD_LIBRARY_PATH=$libdir "$exe" >"$log" 2>&1 || { cat "$log"; exit 1; }
  grep "$name:" "$log"
  grep -q "$name: all checks passed" "$log"
  local loaded
  loaded=$(LD_LIBRARY_PATH=$libdir deps "$exe")
  if grep -q libusb <<<"$loaded"; then
    echo "$exe should not need libusb-1.0"; exit 1
  fi
  if [[ -z $lib ]]; then
    if grep -q libmorvik <<<"$loaded"; then echo "$exe should have the static archive"; exit 1; fi
  else
    grep -q "$lib => $libdir" <<<"$loaded" || { echo "$exe does not load $lib"; exit 1; }
  fi
}

step "sim consumer through find_package(morvik-link): morvik::link-sim"
run_sim_consumer "$work/cmake-build/sim-consumer" ""

step "a newer major version is refused"
if cmake -S "$consumer_src" -B "$work/cmake-v2" -DCMAKE_PREFIX_PATH="$prefix" -DMORVIK_WANT_VERSION=2.0 \
         -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/v2.log" 2>&1; then
  echo "find_package(morvik-link 2.0) accepted version 1"; exit 1
fi
grep -q "morvik-link-config.cmake, version: 1" "$work/v2.log"

# A machine without libusb's development files: pkg-config searches an empty folder and the prefix.
no_libusb=$work/no-libusb-pc
mkdir "$no_libusb"
if PKG_CONFIG_LIBDIR=$no_libusb pkg-config --exists libusb-1.0; then
  echo "libusb-1.0.pc is still found"; exit 1
fi

# pkg-config that notes every question the package asks it.
pkg_config_log=$work/pkg-config-questions.log
cat >"$work/noting-pkg-config" <<EOF
#!/bin/sh
echo "\$*" >>"$pkg_config_log"
exec $(command -v pkg-config) "\$@"
EOF
chmod +x "$work/noting-pkg-config"

step "shared-only consumer through find_package(morvik-link COMPONENTS shared), no libusb .pc"
PKG_CONFIG_LIBDIR=$no_libusb cmake -S "$consumer_src" -B "$work/shared-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DPKG_CONFIG_EXECUTABLE="$work/noting-pkg-config" \
      -DMORVIK_WANT_COMPONENTS="shared;sim" -DMORVIK_LINK_TARGET=morvik::link-shared \
      -DMORVIK_SIM_TARGET=morvik::link-sim-shared -DCMAKE_INSTALL_RPATH_USE_LINK_PATH=ON \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/shared-configure.log"
cmake --build "$work/shared-build" >"$work/shared-build.log"
"$work/shared-build/consumer" >"$work/shared-run.log" 2>&1 || { cat "$work/shared-run.log"; exit 1; }
grep -q "Could not find/open device" "$work/shared-run.log"
grep -q "libmorvik-link.so.1 => $libdir" <<<"$(deps "$work/shared-build/consumer")"
grep "consumer:" "$work/shared-run.log"
run_sim_consumer "$work/shared-build/sim-consumer" libmorvik-link-sim.so.1
if grep -q cpp-httplib "$pkg_config_log"; then
  echo "a consumer that did not ask for the view was asked for cpp-httplib"; exit 1
fi

step "the shared-library consumer installed with CMAKE_INSTALL_RPATH_USE_LINK_PATH runs without LD_LIBRARY_PATH"
cmake --install "$work/shared-build" --prefix "$work/consumer-prefix" >"$work/consumer-install.log"
for exe in consumer sim-consumer; do
  env -u LD_LIBRARY_PATH "$work/consumer-prefix/bin/$exe" >"$work/installed-$exe.log" 2>&1 ||
    { cat "$work/installed-$exe.log"; exit 1; }
  grep -q "$exe: all checks passed" "$work/installed-$exe.log"
done
[[ $(loaded_from "$work/consumer-prefix/bin/consumer" libmorvik-link.so.1) == "$(realpath "$libdir")" ]]

step "the same consumer without components, no libusb .pc: the shared library is there"
PKG_CONFIG_LIBDIR=$no_libusb cmake -S "$consumer_src" -B "$work/plain-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DMORVIK_LINK_TARGET=morvik::link-shared \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/plain-configure.log"
grep -q "morvik::link needs libusb-1.0" "$work/plain-configure.log"
if grep -q "no morvik::view" "$work/plain-configure.log"; then
  echo "the view needs a development file it does not use"; exit 1
fi

step "the static archive without libusb's .pc is refused with the reason"
if PKG_CONFIG_LIBDIR=$no_libusb cmake -S "$consumer_src" -B "$work/static-build" -DCMAKE_PREFIX_PATH="$prefix" \
         -DMORVIK_WANT_COMPONENTS=static \
         -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/static-configure.log" 2>&1; then
  echo "find_package(morvik-link COMPONENTS static) accepted a machine without libusb"; exit 1
fi
grep -q "morvik::link (component static) is not available: libusb-1.0 is not known to pkg-config" \
  <<<"$(tr -s ' \n' ' ' <"$work/static-configure.log")"

if [[ -n ${MORVIK_TEST_VIEW:-} ]]; then
  step "C view consumer through find_package(morvik-link COMPONENTS view sim): morvik::view, morvik::link-sim"
  : >"$pkg_config_log"
  cmake -S "$view_consumer_src" -B "$work/view-build" -DCMAKE_PREFIX_PATH="$prefix" \
        -DPKG_CONFIG_EXECUTABLE="$work/noting-pkg-config" -DCMAKE_C_COMPILER="$cc" >"$work/view-configure.log"
  cmake --build "$work/view-build" >"$work/view-build.log"
  run_sim_consumer "$work/view-build/view-consumer" ""
  # The view is its own HTTP server: nothing of cpp-httplib is asked for or linked.
  if grep -q cpp-httplib "$pkg_config_log" || grep -q libcpp-httplib <<<"$(deps "$work/view-build/view-consumer")"; then
    echo "the view consumer needs cpp-httplib"; exit 1
  fi

  step "the view on a machine without any .pc but the package's"
  PKG_CONFIG_LIBDIR=$no_libusb cmake -S "$view_consumer_src" -B "$work/view-bare" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_C_COMPILER="$cc" >"$work/view-bare.log"
  cmake --build "$work/view-bare" >"$work/view-bare-build.log"
  run_sim_consumer "$work/view-bare/view-consumer" ""
fi

if [[ -n ${MORVIK_TEST_TRACK:-} ]]; then
  step "C tracker consumer through pkg-config: morvik-track and OpenCV's .pc"
  printf '%s\n' '#include <morvik-track.h>' '#include <stdio.h>' \
    'int main(void) { MorvikTrackOptions o; morvikTrackDefaultOptions(&o); o.configText = "{}";' \
    '  char e[128]; int rc = morvikTrackOpen(&o, e, 128); printf("track consumer: %d %s\n", rc, e);' \
    '  return rc == MORVIK_TRACK_ERROR_CONFIG ? 0 : 1; }' >"$work/track-consumer.c"
  # shellcheck disable=SC2046
  "$cc" -std=c99 -Wall -Wextra -Werror -o "$work/track-consumer" "$work/track-consumer.c" \
        $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs morvik-track)
  "$work/track-consumer" | grep -q 'track consumer: -2 config: missing field "dictionary"'
fi

step "consumer through pkg-config, no libusb .pc"
export PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_LIBDIR=$no_libusb
header_version=$(sed -n 's/^#define MORVIK_LINK_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' \
                 "$prefix/include/morvik-link.h" | paste -sd.)
[[ $(pkg-config --modversion morvik-link) == "$header_version" ]] ||
  { echo "pkg-config version $(pkg-config --modversion morvik-link), header $header_version"; exit 1; }
grep -q -- "-lusb-1.0" <<<"$(pkg-config --static --libs morvik-link)"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$work/pc-consumer" "$consumer_src/consumer.c" \
      $(pkg-config --cflags --libs morvik-link)
LD_LIBRARY_PATH=$libdir "$work/pc-consumer" >"$work/pc-run.log" 2>&1 || { cat "$work/pc-run.log"; exit 1; }
grep -q "libmorvik-link.so.1 => $libdir" <<<"$(LD_LIBRARY_PATH=$libdir deps "$work/pc-consumer")" # the installed shared library
grep "consumer:" "$work/pc-run.log"

step "consumer through pkg-config with an RPATH to the libdir, run without LD_LIBRARY_PATH"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$work/pc-rpath-consumer" "$consumer_src/consumer.c" \
      $(pkg-config --cflags --libs morvik-link) -Wl,-rpath,"$(pkg-config --variable=libdir morvik-link)"
env -u LD_LIBRARY_PATH "$work/pc-rpath-consumer" >"$work/pc-rpath-run.log" 2>&1 ||
  { cat "$work/pc-rpath-run.log"; exit 1; }
grep -q "consumer: all checks passed" "$work/pc-rpath-run.log"
[[ $(loaded_from "$work/pc-rpath-consumer" libmorvik-link.so.1) == "$(realpath "$libdir")" ]]

step "sim consumer through pkg-config morvik-link-sim"
[[ $(pkg-config --modversion morvik-link-sim) == "$header_version" ]]
mkdir "$work/pc-sim"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$work/pc-sim/sim-consumer" "$consumer_src/sim-consumer.c" \
      $(pkg-config --cflags --libs morvik-link-sim) -lm
run_sim_consumer "$work/pc-sim/sim-consumer" libmorvik-link-sim.so.1

if [[ -n ${MORVIK_TEST_VIEW:-} ]]; then
  step "C view consumer through pkg-config morvik-view morvik-link-sim"
  # The view's .pc needs no other package's: found with the package's files alone.
  [[ $(pkg-config --modversion morvik-view) == "$header_version" ]]
  mkdir "$work/pc-view"
  # shellcheck disable=SC2046
  "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/pc-view/view-consumer" "$view_consumer_src/view-consumer.c" \
        $(pkg-config --cflags --libs morvik-view morvik-link-sim)
  run_sim_consumer "$work/pc-view/view-consumer" libmorvik-link-sim.so.1
fi

if [[ -n ${MORVIK_TEST_PYTHON:-} ]]; then
  step "the installed Python package, from a fresh interpreter outside the build tree"
  package=$(find "$prefix" -type d -name morvik -path '*-packages/morvik' -print -quit)
  [[ -n $package && -e $package/__init__.py && -e $package/_link_hardware.pyi ]] ||
    { echo "Python package not installed under $prefix"; exit 1; }
  # The same place under the default prefix /usr/local is where the interpreter looks for packages.
  site=/usr/local/$(dirname "${package#"$prefix"/}")
  "$MORVIK_TEST_PYTHON" -c 'import sys; sys.exit(0 if sys.argv[1] in sys.path else "not on the interpreter path: " + sys.argv[1])' "$site"
  (cd "$work" && PYTHONPATH=$(dirname "$package") "$MORVIK_TEST_PYTHON" - <<'PY'
import morvik
assert morvik.__file__.startswith(__import__("os").environ["PYTHONPATH"]), morvik.__file__
with morvik.Swarm([3000], backend="sim") as swarm:
    swarm[3000].speed = (40, 40)
    assert swarm[3000].wait(timeout=1.0)
    assert morvik.sim.robot(3000)["speed"] == (40, 40)
print("python: installed package drove robot 3000 on the simulator")
PY
  ) | tee "$work/python.log"
  grep -q "python: installed package drove" "$work/python.log"
fi
if [[ -n ${MORVIK_TEST_DDS:-} ]]; then
  step "the installed DDS bridge: its IDL for other generators, its configurations, and a remote client"
  for f in idl/morvik_msgs/msg/RobotState.idl idl/morvik_msgs/msg/RobotCommand.idl idl/morvik_msgs/msg/BaseStation.idl \
           idl/geometry_msgs/msg/Twist.idl idl/geometry_msgs/msg/Vector3.idl idl/builtin_interfaces/msg/Time.idl \
           idl/nav_msgs/msg/Odometry.idl idl/std_msgs/msg/Header.idl \
           ros2/morvik_msgs/package.xml ros2/morvik_msgs/CMakeLists.txt ros2/morvik_msgs/msg/RobotState.msg \
           dds/loopback.xml dds/lab-network.xml; do
    [[ -f $prefix/share/morvik-link/$f ]] || { echo "not installed: share/morvik-link/$f"; exit 1; }
  done
  # Another project generates the same types from the installed files.
  mkdir "$work/idl"
  idl=$prefix/share/morvik-link/idl
  idlc -I "$idl" -b "$idl" -o "$work/idl" "$idl/morvik_msgs/msg/RobotState.idl"
  grep -q "morvik_msgs_msg_dds__RobotState_" "$work/idl/morvik_msgs/msg/RobotState.h"
  idlc -I "$idl" -b "$idl" -o "$work/idl" "$idl/nav_msgs/msg/Odometry.idl"
  grep -q "nav_msgs_msg_dds__Odometry_" "$work/idl/nav_msgs/msg/Odometry.h"
  if [[ -n ${MORVIK_TEST_PYTHON:-} ]]; then
    # A discovery tag of this run's own: nothing else on the machine joins in.
    export CYCLONEDDS_URI="<CycloneDDS><Domain id=\"any\"><General><Interfaces><NetworkInterface name=\"lo\"/></Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery><Tag>packaging-$$</Tag><ParticipantIndex>auto</ParticipantIndex><MaxAutoParticipantIndex>60</MaxAutoParticipantIndex><Peers><Peer address=\"127.0.0.1\"/></Peers></Discovery></Domain></CycloneDDS>"
    "$prefix/bin/morvik-dds" --sim --domain 9 3000 > "$work/dds.log" 2>&1 &
    dds_pid=$!
    trap 'kill "$dds_pid" 2>/dev/null; rm -rf "$work"' EXIT # a failed check must not leave it running
    (cd "$work" && PYTHONPATH=$(dirname "$package") "$MORVIK_TEST_PYTHON" - <<'PY'
import morvik.remote
with morvik.remote.Swarm([3000], domain=9, timeout=60) as swarm:
    assert swarm.online().all(), "the installed bridge was not found"
    swarm[3000].speed = (40, 40)
    assert swarm[3000].wait(timeout=10.0)
print("dds: the installed morvik.remote drove robot 3000 through the installed morvik-dds")
PY
    ) | tee "$work/dds-python.log"
    kill "$dds_pid"
    wait "$dds_pid" || { cat "$work/dds.log"; exit 1; }
    grep -q "dds: the installed morvik.remote drove" "$work/dds-python.log"
    trap 'rm -rf "$work"' EXIT
    unset CYCLONEDDS_URI
  fi
fi
echo "packaging: PASS"
