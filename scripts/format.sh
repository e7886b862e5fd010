#!/usr/bin/env bash
# Formats the tree's C++ files with clang-format 14 and .clang-format.
#
#   scripts/format.sh           rewrites the files that differ
#   scripts/format.sh --check   changes nothing; lists the files that differ
#                               and fails if there are any
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
check=0
[ "${1:-}" = "--check" ] && check=1

# The tree's own files: those git tracks, or in a tree without git every C++
# file outside the build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
else
  mapfile -d '' files < <(find . -path './build*' -prune -o -path './tools/demo_core/node_modules' -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -printf '%P\0')
fi

if [ "$check" -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 clang-format-14 -i
  exit 0
fi
command -v clang-format-14 >/dev/null || { echo "format: clang-format-14 is not installed" >&2; exit 2; }
# Sixteen files a run: one clang-format and one comparison per file cost CI
# more time than the formatting itself. --dry-run names every place that
# would change as "FILE:LINE:COLUMN: error: ...".
differ="$(printf '%s\0' "${files[@]}" |
  xargs -0 -P "$(nproc)" -n 16 clang-format-14 --dry-run --Werror 2>&1 |
  grep -oE '^[^:]+:[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u || true)"
if [ -n "$differ" ]; then
  echo "$differ" | sed 's/^/not formatted: /' >&2
  echo "format: $(echo "$differ" | wc -l) of ${#files[@]} files differ from clang-format; bash scripts/format.sh formats them" >&2
  exit 1
fi
echo "format: ${#files[@]} files formatted"
