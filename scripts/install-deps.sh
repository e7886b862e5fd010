#!/usr/bin/env bash
# Installs every Debian package that building, running and testing needs, then
# the stand-in core's front-end packages (rrweb) from the npm registry at the
# versions its package-lock.json pins.
#
#   install-deps.sh [--programs]
#
# scripts/deps/*.txt name what the four programs and the demo need to build
# and run; scripts/deps/tests/*.txt what the tests, benchmarks and fuzz
# targets add. --programs installs only the first.
# Idempotent: what is already present is skipped, so a second run is quick.
# Installing needs root or sudo; without either, it names what is missing in
# one line and exits 1.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt_install() {
  if [ "${#sudo_cmd[@]}" -ne 0 ] && ! command -v sudo >/dev/null; then
    echo "install-deps: these packages are missing: $*; installing them needs root or sudo" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$@"
}

lists=("$here"/deps/*.txt)
[ "${1:-}" = "--programs" ] || lists+=("$here"/deps/tests/*.txt)
mapfile -t wanted < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all ${#wanted[@]} packages present"
else
  apt_install "${missing[@]}"
fi

# Debian's own nodejs comes without npm; other builds of nodejs carry their own.
command -v npm >/dev/null || apt_install npm
demo_core="$root/tools/demo_core"
if cmp -s "$demo_core/package-lock.json" "$demo_core/node_modules/.norvale-installed-lock" 2>/dev/null; then
  echo "install-deps: npm packages of the demo core present"
else
  (cd "$demo_core" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$demo_core/package-lock.json" "$demo_core/node_modules/.norvale-installed-lock"
fi
