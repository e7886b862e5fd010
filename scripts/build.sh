#!/usr/bin/env bash
# Configures and builds into build/ (or $NORVALE_BUILD_DIR). With --programs,
# only the four programs and what they link are built: no tests, benchmarks,
# fuzz targets or examples. Other arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVALE_BUILD_DIR:-$root/build}"
targets=()
bench=ON
if [ "${1:-}" = "--programs" ]; then
  shift
  targets=(--target norvale-shell norvale-tray norvale-os-hotkey norvale-picker)
  bench=OFF
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVALE_BENCH="$bench" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
