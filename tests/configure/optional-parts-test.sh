#!/usr/bin/env bash
# Configures this source tree with one dependency of an optional part hidden at a time: the part is
# skipped with one message and the configure succeeds, unless the part was asked for (ON), which
# fails naming what is missing. A part left AUTO is built again once its dependency is back.
# Usage: optional-parts-test.sh SOURCE_DIR C_COMPILER CXX_COMPILER PYTHON
set -euo pipefail
source_dir=$1 cc=$2 cxx=$3 python=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'echo "optional parts: FAILED at line $LINENO: $BASH_COMMAND"' ERR
# A pkg-config search path with libusb's file alone: cpp-httplib's is not found.
mkdir "$work/libusb-pc-only"
ln -s "$(pkg-config --variable=pcfiledir libusb-1.0)/libusb-1.0.pc" "$work/libusb-pc-only/"
failures=0

# configure BUILD_DIR ENV_ASSIGNMENT CMAKE_ARGS...: the log in $log, the exit status in $status.
configure() {
  local build=$1 env=$2; shift 2
  log=$build.log
  status=0
  env $env cmake -S "$source_dir" -B "$build" -G "Unix Makefiles" -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_CXX_COMPILER="$cxx" -DPython_EXECUTABLE="$python" -DPYBIND11_FINDPYTHON=ON \
      -DMORVIK_BUILD_TESTS=OFF "$@" >"$log" 2>&1 || status=$?
}

has_target() { grep -qx "\.\.\. $2" <<<"$(cmake --build "$1" --target help)"; }

# Each case: name | build dir | environment | cmake arguments | expected outcome (ok or fail) |
# the parts whose one skip message each must show, in that order, and no other | targets that must exist | that must not |
# text the log must hold.
cases=(
  "view without nlohmann-json|a||-DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON|ok|the camera tracker,the live view,morvik-top,the Python package|morvik-console morvik-link morvik-dds|morvik-view morvik-view-sim _link_sim morvik-top morvik-track|nlohmann-json3-dev"
  "view asked for without nlohmann-json|a||-DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON -DMORVIK_BUILD_VIEW=ON|fail|the camera tracker|||MORVIK_BUILD_VIEW is ON, but the live view needs"
  "view back once nlohmann-json is|a||-DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=OFF -DMORVIK_BUILD_VIEW=AUTO|ok||morvik-view morvik-view-sim _link_sim morvik-top||"
  "view without cpp-httplib: only morvik-top needs it|b|PKG_CONFIG_LIBDIR=$work/libusb-pc-only||ok|morvik-top|morvik-console morvik-view _link_hardware|morvik-top|cpp-httplib (libcpp-httplib-dev)"
  "view without Boost.Beast|g||-DCMAKE_DISABLE_FIND_PACKAGE_Boost=ON|ok|the live view,morvik-top,the Python package|morvik-console|morvik-view _link_hardware|Boost.Beast and Asio 1.74 (libboost1.74-dev)"
  "Python without pybind11|c||-DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON|ok|the Python package|morvik-view|_link_hardware _link_sim|pybind11-dev"
  "Python asked for without pybind11|c||-DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON -DMORVIK_BUILD_PYTHON=ON|fail||||MORVIK_BUILD_PYTHON is ON, but the Python package needs"
  "console and morvik-top without ncurses|d||-DCMAKE_DISABLE_FIND_PACKAGE_Curses=ON|ok|the terminal console,morvik-top|morvik-view|morvik-console morvik-console-sim morvik-top|libncurses-dev"
  "morvik-top asked for without ncurses|d||-DCMAKE_DISABLE_FIND_PACKAGE_Curses=ON -DMORVIK_BUILD_CONSOLE=AUTO -DMORVIK_BUILD_TOP=ON|fail|the terminal console|||MORVIK_BUILD_TOP is ON, but morvik-top needs"
  "DDS bridge without Cyclone DDS|f||-DCMAKE_DISABLE_FIND_PACKAGE_CycloneDDS=ON|ok|the DDS bridge|morvik-view morvik-console|morvik-dds morvik-dds-sim|cyclonedds-dev"
  "DDS bridge asked for without Cyclone DDS|f||-DCMAKE_DISABLE_FIND_PACKAGE_CycloneDDS=ON -DMORVIK_BUILD_DDS=ON|fail||||MORVIK_BUILD_DDS is ON, but the DDS bridge needs"
  "camera tracker without OpenCV|h||-DCMAKE_DISABLE_FIND_PACKAGE_OpenCV=ON|ok|the camera tracker|morvik-view morvik-view-sim _link_sim|morvik-track morvik-track-sim|libopencv-contrib-dev"
  "camera tracker asked for without OpenCV|h||-DCMAKE_DISABLE_FIND_PACKAGE_OpenCV=ON -DMORVIK_BUILD_TRACK=ON|fail||||MORVIK_BUILD_TRACK is ON, but the camera tracker needs"
  "nothing missing|e|||ok||morvik-console morvik-view _link_sim morvik-top morvik-dds morvik-track morvik-track-sim||"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name dir env args outcome skipped present absent text <<<"$row"
  echo "--- $name"
  read -ra arg_list <<<"$args"
  configure "$work/$dir" "$env" "${arg_list[@]}"
  fault=""
  if [[ $outcome == ok && $status -ne 0 ]]; then fault="the configure failed"; fi
  if [[ $outcome == fail && $status -eq 0 ]]; then fault="the configure succeeded"; fi
  expected_skips=""
  IFS=',' read -ra skip_list <<<"$skipped"
  for part in "${skip_list[@]}"; do expected_skips+="Skipping $part, missing:"$'\n'; done
  actual_skips=$(grep -o "Skipping [^,]*, missing:" "$log" || true)
  [[ -n $actual_skips ]] && actual_skips+=$'\n'
  if [[ $actual_skips != "$expected_skips" ]]; then
    fault+="${fault:+; }skip messages were [${actual_skips//$'\n'/ }], expected [${expected_skips//$'\n'/ }]"
  fi
  if [[ -n $text ]] && ! grep -qF -- "$text" "$log"; then fault+="${fault:+; }the log does not say '$text'"; fi
  if [[ $status -eq 0 ]]; then
    for target in $present; do
      has_target "$work/$dir" "$target" || fault+="${fault:+; }no target $target"
    done
    for target in $absent; do
      if has_target "$work/$dir" "$target"; then fault+="${fault:+; }target $target defined"; fi
    done
  fi
  if [[ -n $fault ]]; then
    echo "FAIL: $name: $fault"; tail -n 20 "$log"; failures=$((failures + 1))
  fi
done

if ((failures)); then echo "optional parts: $failures case(s) failed"; exit 1; fi
echo "optional parts: PASS"
