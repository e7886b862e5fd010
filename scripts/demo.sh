#!/usr/bin/env bash
# The main job: installs what the four programs need, builds them (no tests,
# benchmarks or fuzz targets), starts the demo core on loopback and
# norvale-shell on it.
#
# On a desktop the demo is yours: close the Norvale windows or press Ctrl+C
# to stop it. Without one (no DISPLAY), a scripted tour walks the demo's road
# on a private virtual display, saves a screenshot after each step under
# build/demo-tour/ and exits 0 only if every step did what it should.
#
#   NORVALE_DEMO_PORT  the demo core's port (default 9374; a free one if taken)
#   NORVALE_BUILD_DIR  the build folder (default build/)
#
# Ctrl+C stops everything the script started.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVALE_BUILD_DIR:-$root/build}"
port="${NORVALE_DEMO_PORT:-9374}"
demo_core="$root/tools/demo_core"

"$root/scripts/install-deps.sh" --programs
NORVALE_BUILD_DIR="$build" "$root/scripts/build.sh" --programs

scratch="$(mktemp -d /tmp/norvale-demo-XXXXXX)"
started=()  # everything to end on the way out, in start order
stop_all() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do kill -TERM "${started[i]}" 2>/dev/null || true; done
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do wait "${started[i]}" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap stop_all EXIT
trap 'echo "demo: stopped" >&2; exit 130' INT TERM

fail() {
  echo "demo: $*" >&2
  exit 1
}

# Waits until `test` succeeds, for at most `seconds`; fails with `what`
# once the deadline passes or the process `pid` has ended.
wait_for() {
  local seconds="$1" pid="$2" what="$3" test="$4"
  local deadline=$((SECONDS + seconds))
  until eval "$test"; do
    kill -0 "$pid" 2>/dev/null || return 2
    ((SECONDS < deadline)) || fail "$what did not come up within $seconds s"
    sleep 0.1
  done
}

# True when the demo core answers with its page on port $1.
answers() {
  (
    exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
    printf 'GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
    IFS= read -r -t 5 status <&3 || exit 1
    [[ "$status" == HTTP/1.?" 200 "* ]]
  ) 2>/dev/null
}

# Starts server.py (extra arguments go to it) and sets core_url once it
# answers. A taken port is swapped for a free one by the server itself, as it
# binds, so the shell never meets a server that is not ours.
start_core() {
  [ -f "$demo_core/node_modules/rrweb/dist/rrweb.umd.min.cjs" ] ||
    fail "rrweb is missing from tools/demo_core/node_modules; run scripts/install-deps.sh"
  /usr/bin/python3 "$demo_core/server.py" --port "$port" --or-free-port --port-file "$scratch/port" "$@" \
    2>"$scratch/core.log" &
  local core=$!
  started+=("$core")
  local status=0
  wait_for 20 "$core" "the demo core" '[ -s "$scratch/port" ] && answers "$(cat "$scratch/port")"' ||
    status=$?
  if [ "$status" -ne 0 ]; then
    local reason
    reason="$(grep -v '^Traceback\|^  ' "$scratch/core.log" | tail -n 1 | sed 's/^\[demo-core\] //')"
    fail "the demo core could not start: ${reason:-it ended without saying why}"
  fi
  local chosen
  chosen="$(cat "$scratch/port")"
  [ "$chosen" = "$port" ] || echo "demo: port $port is taken by another program, so the demo core uses port $chosen" >&2
  core_url="http://127.0.0.1:$chosen"
}

# A Norvale already running for this user would take the demo's launch (one
# instance per user) and show its own core instead: say so rather than vanish.
norvale_running() {
  local folder="${XDG_RUNTIME_DIR:-}"
  [[ "$folder" == /* ]] || folder=/tmp
  /usr/bin/python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])' "$folder/com_norvale_desktop_si.sock" 2>/dev/null
}

if [ -n "${DISPLAY:-}" ]; then
  norvale_running && fail "norvale-shell is already running for this user; quit it (Quit in its menu), then run the demo again"
  start_core
  echo "demo: the demo core serves $core_url; norvale-shell opens on it." >&2
  echo "demo: close the Norvale windows or press Ctrl+C here to stop the demo." >&2
  NORVALE_CORE_URL="$core_url" "$build/shell/norvale-shell" &
  shell=$!
  started+=("$shell")
  status=0
  wait "$shell" || status=$?
  # Closing the windows ends the shell with 0; anything else is its failure
  # (it could not start, or it died), and the demo's status is the shell's.
  if [ "$status" -ne 0 ]; then
    how=""
    if ((status > 128)) && signal="$(kill -l "$status" 2>/dev/null)"; then how=" (killed by SIG$signal)"; fi
    echo "demo: norvale-shell ended with status $status$how" >&2
  fi
  exit "$status"
fi

echo "demo: there is no desktop here (DISPLAY is not set), so a scripted tour walks the demo" >&2
echo "demo: on a private virtual display and takes a screenshot after each step." >&2

# A display, a session bus and a window manager of our own, as a desktop
# session would give. In sessions of their own, Ctrl+C does not reach them:
# they are stopped last, after the tour has put everything on them away.
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$scratch/display" 2>"$scratch/xvfb.log" &
started+=("$!")
wait_for 15 "$!" "the virtual display (Xvfb)" '[ -s "$scratch/display" ]' || fail "Xvfb could not start: $(tail -n 1 "$scratch/xvfb.log")"
export DISPLAY=":$(cat "$scratch/display")"
unset WAYLAND_DISPLAY
setsid dbus-daemon --session --nofork --print-address=3 3>"$scratch/bus" >"$scratch/bus.log" 2>&1 &
started+=("$!")
wait_for 15 "$!" "the session bus (dbus-daemon)" '[ -s "$scratch/bus" ]' || fail "dbus-daemon could not start"
export DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$scratch/bus")"
# The shell's single-instance socket lives in the runtime folder: a private
# one keeps the tour away from a Norvale that may run elsewhere.
mkdir -m 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime"
# GTK's accessibility bridge would start a bus of its own that outlives ours.
export NO_AT_BRIDGE=1
setsid openbox --sm-disable >/dev/null 2>&1 &
started+=("$!")

start_core --with-script "$demo_core/tour/observer.js"
status=0
/usr/bin/python3 "$demo_core/tour/tour.py" --shell "$build/shell/norvale-shell" --core-url "$core_url" \
  --out "$build/demo-tour" || status=$?
exit "$status"
