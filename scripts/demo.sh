#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: norvale-shell on the
# demo core page served on loopback. Until the shell is built, runs
# norvale-os-hotkey on Ctrl+Alt+N instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVALE_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
NORVALE_BUILD_DIR="$build" "$root/scripts/build.sh"

# Without a desktop, give the programs a virtual one.
if [ -z "${DISPLAY:-}" ]; then
  echo "demo: no DISPLAY, re-running under xvfb-run and dbus-run-session" >&2
  exec xvfb-run -a dbus-run-session -- "$0" "$@"
fi

if [ -x "$build/shell/norvale-shell" ]; then
  port="${NORVALE_DEMO_PORT:-9374}"
  /usr/bin/python3 "$root/tools/demo_core/server.py" --port "$port" &
  server=$!
  trap 'kill $server 2>/dev/null' EXIT
  sleep 0.5
  NORVALE_CORE_URL="http://127.0.0.1:$port" "$build/shell/norvale-shell"
else
  fire="$(mktemp -d)/fire"
  echo "demo: press Ctrl+Alt+N; each press and release rewrites $fire" >&2
  exec "$build/hotkey/norvale-os-hotkey" --chord "Ctrl+Alt+N" --fire "$fire"
fi
