#!/usr/bin/env bash
# Builds the tests that need no display with AddressSanitizer and UBSan
# (NORVALE_SANITIZE=ON) in their own build folder and runs them.
#
#   scripts/sanitize.sh [extra cmake arguments]
#
# The compiler is GCC unless CC/CXX say otherwise (clang 14 builds it too,
# without its check of indirect calls: see NORVALE_SANITIZE in CMakeLists.txt).
# Beside -fsanitize=undefined the build checks float-cast-overflow.
# The tests are chosen by their CTest label: every test without "gui" or
# "build" (the check that a full build leaves nothing to do: this one builds
# part); the target norvale_unit_tests builds their programs and the programs
# they start.
# -O1 and line tables are what the sanitizers' reports need, and build faster.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVALE_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
jobs="${NORVALE_SANITIZE_JOBS:-$(nproc)}"

# Instrumented code runs many times slower (the image decoders' mutation test
# takes 0.4 s plainly and 20-30 s of CPU here), so unit tests get minutes, not
# the plain build's seconds.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVALE_SANITIZE=ON -DNORVALE_UNIT_TEST_TIMEOUT=180 \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  "$@" >/dev/null
cmake --build "$build" -j "$jobs" --target norvale_unit_tests >"$build/build.log" 2>&1 ||
  { tail -n 60 "$build/build.log" >&2; exit 1; }

# Leaks fail a test, but for what a system library keeps for the whole process (lsan.supp).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
# The programs of "gui" tests are not built; each leaves a *_NOT_BUILT placeholder.
ctest -LE '^(gui|build)$' -E '_NOT_BUILT$' --output-on-failure -j "$jobs" --timeout 600
