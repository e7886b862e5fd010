#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang 14 (AddressSanitizer and
# UBSan on) and runs each for SECONDS (default 5) on its committed corpus.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# New inputs go to a scratch folder, never into fuzz/corpus/.
# Crashing inputs are kept in $NORVALE_FUZZ_OUT (default build-fuzz/findings/).
# Exits non-zero when any target crashes, leaks, times out or fails to start.
# Every input gets $NORVALE_FUZZ_UNIT_TIMEOUT seconds (default 10): the
# slowest honest units, icons at the size limit decoded under the sanitizers
# (a 2048 x 2048 floating-point TIFF, Radiance HDR), take up to three, so a
# unit past that is a hang.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVALE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-5}"
unit_timeout="${NORVALE_FUZZ_UNIT_TIMEOUT:-10}"
shift || true
jobs="${NORVALE_FUZZ_BUILD_JOBS:-$(nproc)}"

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNORVALE_FUZZ=ON -DNORVALE_SANITIZE=ON -DNORVALE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target norvale_fuzzers >/dev/null

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in "$root"/fuzz/corpus/*/; do
    name="$(basename "$dir")"
    [ -x "$build/fuzz/$name" ] && targets+=("$name")
  done
fi

out="${NORVALE_FUZZ_OUT:-$build/findings}"
mkdir -p "$out"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Leaks count as failures; halt_on_error keeps the first report readable.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

clean=0
failed=()
for target in "${targets[@]}"; do
  binary="$build/fuzz/$target"
  seeds="$root/fuzz/corpus/$target"
  work="$scratch/$target"
  mkdir -p "$work" "$out/$target"
  log="$out/$target.log"
  status=0
  "$binary" -max_total_time="$seconds" -timeout="$unit_timeout" -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$out/$target/" "$work" "$seeds" >"$log" 2>&1 || status=$?
  runs="$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || true)"
  coverage="$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)"
  if [ "$status" -eq 0 ]; then
    clean=$((clean + 1))
    echo "$target: ${runs:-?} runs, ${coverage:-no coverage line}"
  else
    failed+=("$target")
    echo "$target: FAILED (exit $status), log and input in $out/$target*" >&2
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -5 >&2 || true
  fi
done

echo "fuzz targets: ${clean} ran clean, ${#failed[@]} crashed"
[ "${#failed[@]}" -eq 0 ]
