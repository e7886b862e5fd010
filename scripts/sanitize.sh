#!/usr/bin/env bash
# Builds the unit tests that need no display with AddressSanitizer and UBSan
# (NORVALE_SANITIZE=ON) in their own build folder and runs them.
#
#   scripts/sanitize.sh [extra cmake arguments]
#
# The compiler is GCC unless CC/CXX say otherwise. clang 14 cannot build the
# framework's coroutines with sanitizers ("Cannot represent a difference
# across sections"), so GCC it is for now.
# Only test programs whose tests carry no "gui" label are built: the programs
# they start come along as their dependencies.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVALE_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
jobs="${NORVALE_SANITIZE_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVALE_SANITIZE=ON \
  -DNORVALE_BENCH=OFF -DNORVALE_FUZZ=OFF "$@" >/dev/null

# A test program registers its cases with gtest_discover_tests, whose post-build
# step names the program's labels.
targets=()
while IFS= read -r make_file; do
  grep -q "GoogleTestAddTests" "$make_file" || continue
  grep -qE 'TEST_PROPERTIES=([^"]*;)?LABELS;([^"]*;)?gui(;|")' "$make_file" && continue
  targets+=("$(basename "$(dirname "$make_file")" .dir)")
done < <(find "$build" -path '*/CMakeFiles/*.dir/build.make' | sort)
[ "${#targets[@]}" -gt 0 ] || { echo "sanitize: no test programs found" >&2; exit 1; }
echo "sanitize: building ${targets[*]}"
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >/dev/null

# Leaks fail a test.
# Asio allocates coroutine frames with malloc and GCC 12 frees them with
# operator delete; glibc's operator delete is free, so that pairing is harmless.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:alloc_dealloc_mismatch=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
# Programs not built above leave a *_NOT_BUILT placeholder test behind.
ctest -LE gui -E '_NOT_BUILT$' --output-on-failure -j "$jobs" --timeout 600
