#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) on every source file of a build
# folder's compile_commands.json, and on the tree's headers they include.
# Exits non-zero on any finding.
#
#   scripts/tidy.sh [BUILD_FOLDER [FILE...]]
#
# BUILD_FOLDER defaults to build/ (or $NORVALE_BUILD_DIR); FILEs limit the run
# to those source files.
#
# clang-tidy reads a file in seconds to a minute (most of it matching the
# GTK, WebKit and Asio headers), so a file found clean is remembered in
# $NORVALE_TIDY_CACHE (default ~/.cache/norvale-tidy) under a hash of what its
# result depends on: clang-tidy's version, .clang-tidy, the compile command,
# and the file with every header it includes as the last Ninja build saw them.
# Without that build (another generator, nothing built yet), every file is read.
# $NORVALE_TIDY_JOBS files at a time (default: the processors), one more for
# each SIGUSR1 the script is sent.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-${NORVALE_BUILD_DIR:-$root/build}}" && pwd)"
shift || true
only=()
for file in "$@"; do only+=("$(realpath "$file")"); done
jobs="${NORVALE_TIDY_JOBS:-$(nproc)}"
cache="${NORVALE_TIDY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/norvale-tidy}"
tidy=clang-tidy-14
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: configure first" >&2; exit 2; }
mkdir -p "$cache"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
readers=""
trap '[ -z "$readers" ] || kill -USR1 "$readers" 2>/dev/null || true' USR1

# One line per source file of the tree: object file, source file, a hash of its command.
python3 - "$root" "$build" "${only[@]}" >"$work/units" <<'EOF'
import hashlib, json, os, shlex, sys
root, build, only = sys.argv[1], sys.argv[2], set(sys.argv[3:])
for unit in json.load(open(os.path.join(build, "compile_commands.json"))):
    source = os.path.normpath(os.path.join(unit["directory"], unit["file"]))
    if not source.startswith(root + "/") or source.startswith(build + "/") or not source.endswith(".cpp"):
        continue
    if only and source not in only:
        continue
    words = unit.get("arguments") or shlex.split(unit["command"])
    output = unit.get("output") or (words[words.index("-o") + 1] if "-o" in words else "-")
    command = " ".join(words)
    print(output, source, hashlib.sha256(command.encode()).hexdigest(), sep="\t")
EOF

# What every object was built from, as the last Ninja build recorded it, read
# in one ninja run: ninja may rewrite its log of them at start, so two at once
# in one build folder can lose it. A caller that builds while this runs takes
# the list first and passes it in NORVALE_TIDY_DEPS (ninja -t deps output).
deps_file="${NORVALE_TIDY_DEPS:-}"
if [ -z "$deps_file" ] && [ -f "$build/.ninja_deps" ] && command -v ninja >/dev/null; then
  deps_file="$work/deps"
  ninja -C "$build" -t deps >"$deps_file" 2>/dev/null || deps_file=""
fi
salt="$( { "$tidy" --version; cat "$root/.clang-tidy"; } | sha256sum | cut -c1-64)"

export root build cache tidy deps_file salt work
tidy_one() {
  local object="$1" source="$2" command="$3" key="" deps
  if [ -n "$deps_file" ] && [ "$object" != - ]; then
    # An object's block: a line naming it, its inputs indented, a blank line.
    deps="$(awk -v head="$object: #deps" 'index($0, head) == 1 { found = 1; next }
      found && /^$/ { exit } found { sub(/^ +/, ""); print }' "$deps_file")"
    if [ -n "$deps" ]; then
      key="$( { echo "$salt $command"; (cd "$build" && cat -- $deps) 2>/dev/null || echo unreadable; } |
              sha256sum | cut -c1-64)"
      [ -f "$cache/$key" ] && return 0
    fi
  fi
  local log="$work/$(echo "$source" | tr / _).log"
  if "$tidy" -p "$build" --quiet --header-filter="^$root/(common|platform|shell|tray|hotkey|picker|launcher|tests|bench|fuzz)/" \
       --warnings-as-errors='*' --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-error \
       "$source" >"$log" 2>&1 && ! grep -q 'warning:\|error:' "$log"; then
    [ -n "$key" ] && : >"$cache/$key"
    rm -f "$log"
  else
    echo "${source#"$root"/}: findings" >&2
  fi
  return 0
}
export -f tidy_one

# A caller that frees processors while this runs may send SIGUSR1: each one
# lets one more file be read at a time (GNU xargs counts them).
tr '\n' '\0' <"$work/units" | xargs -0 -P "$jobs" -I{} bash -c 'IFS=$'"'"'\t'"'"' read -r o s c <<<"$1"; tidy_one "$o" "$s" "$c"' _ {} &
readers=$!
# A trapped signal ends a wait early; the readers end only when they are gone.
while kill -0 "$readers" 2>/dev/null; do wait "$readers" || true; done

shopt -s nullglob
logs=("$work"/*.log)
if [ "${#logs[@]}" -gt 0 ]; then
  cat "${logs[@]}" | grep -v '^[0-9]* warnings\? generated\.$' >&2
  echo "clang-tidy: findings in ${#logs[@]} of $(wc -l <"$work/units") files" >&2
  exit 1
fi
echo "clang-tidy: $(wc -l <"$work/units") files clean"
