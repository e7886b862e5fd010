#!/usr/bin/env bash
# Configures and builds into build/ (or $NORVALE_BUILD_DIR): everything, tests
# and benchmarks included. With --programs, only the four programs and what
# they link: no tests, benchmarks, fuzz targets or examples, and no
# GoogleTest. Other arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVALE_BUILD_DIR:-$root/build}"
tests=ON
bench=ON
if [ "${1:-}" = "--programs" ]; then
  shift
  tests=OFF
  bench=OFF
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING="$tests" -DNORVALE_BENCH="$bench" \
  "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
