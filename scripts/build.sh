#!/usr/bin/env bash
# Configures and builds into build/ (or $NORVALE_BUILD_DIR). With --programs,
# only the four programs and what they link are built: no tests, benchmarks,
# fuzz targets or examples. Other arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVALE_BUILD_DIR:-$root/build}"
targets=()
tests=ON
if [ "${1:-}" = "--programs" ]; then
  shift
  targets=(--target norvale-shell norvale-tray norvale-os-hotkey norvale-picker)
  tests=OFF
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING="$tests" -DNORVALE_BENCH="$tests" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
