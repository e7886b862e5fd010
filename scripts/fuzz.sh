#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang 14 (AddressSanitizer and
# UBSan on) and runs each for SECONDS (default 5) on its committed corpus.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...] [-- CMAKE_ARGUMENTS...]
#
# New inputs go to a scratch folder, never into fuzz/corpus/.
# Crashing inputs are kept in $NORVALE_FUZZ_OUT (default build-fuzz/findings/).
# Exits non-zero when any target crashes, leaks, times out or fails to start.
# Every input gets $NORVALE_FUZZ_UNIT_TIMEOUT seconds (default 10): the
# slowest honest units, icons at the size limit decoded under the sanitizers
# (a 2048 x 2048 floating-point TIFF, Radiance HDR), take up to three, so a
# unit past that is a hang.
# Targets run side by side, $NORVALE_FUZZ_JOBS at a time (default: half the
# processors, as a target may hold a few hundred megabytes).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVALE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-5}"
unit_timeout="${NORVALE_FUZZ_UNIT_TIMEOUT:-10}"
shift || true
targets=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  targets+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
build_jobs="${NORVALE_FUZZ_BUILD_JOBS:-$(nproc)}"
runs_at_once="${NORVALE_FUZZ_JOBS:-$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))}"

# Line tables are enough for the reports, and build faster.
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DNORVALE_FUZZ=ON -DNORVALE_SANITIZE=ON -DNORVALE_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j "$build_jobs" --target norvale_fuzzers >"$build/build.log" 2>&1 ||
  { tail -n 60 "$build/build.log" >&2; exit 1; }

if [ "${#targets[@]}" -eq 0 ]; then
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

# Runs one target; its exit status lands in $scratch/<target>.status.
fuzz_one() {
  local target="$1" status=0
  mkdir -p "$scratch/$target" "$out/$target"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout="$unit_timeout" -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$out/$target/" "$scratch/$target" "$root/fuzz/corpus/$target" >"$out/$target.log" 2>&1 ||
    status=$?
  echo "$status" >"$scratch/$target.status"
}

for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$runs_at_once" ]; do wait -n || true; done
  fuzz_one "$target" &
done
wait

clean=0
failed=()
for target in "${targets[@]}"; do
  log="$out/$target.log"
  status="$(cat "$scratch/$target.status")"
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
