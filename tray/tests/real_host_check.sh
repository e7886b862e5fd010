#!/usr/bin/env bash
# Manual check against a real status-bar host: Debian's gtk-sni-tray-standalone
# with status-notifier-watcher, under Xvfb. Leaves a screenshot of the bar with
# the menu open and the events norvale-tray wrote.
#   bash tray/tests/real_host_check.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
build="${1:?build directory}"
out="${2:-/tmp/norvale-tray-real-host}"
tray="$build/tray/norvale-tray"
mkdir -p "$out"
convert -size 32x32 xc:none -fill '#d03030' -draw 'circle 16,16 16,3' "$out/icon.png"
convert -size 32x32 xc:none -fill '#3070d0' -draw 'rectangle 4,4 28,28' "$out/icon2.png"

Xvfb :97 -screen 0 800x300x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=:97
sleep 1

dbus-run-session -- bash -s "$tray" "$out" <<'INNER'
set -u
tray="$1"; out="$2"
status-notifier-watcher >/dev/null 2>&1 & watcher=$!
sleep 1
gtk-sni-tray-standalone --top --size 40 >"$out/host.log" 2>&1 & host=$!
sleep 2
mkfifo "$out/in" 2>/dev/null || true
"$tray" <"$out/in" >"$out/events.txt" & trayp=$!
exec 3>"$out/in"
echo "{\"cmd_id\":\"1\",\"action\":\"set_icon\",\"path\":\"$out/icon.png\"}" >&3
echo '{"cmd_id":"2","action":"set_menu","items":[{"type":"item","id":"open","title":"Open Norvale"},{"type":"check","id":"rec","title":"Record"},{"type":"separator","id":"sep"},{"type":"submenu","id":"more","title":"More","items":[{"type":"item","id":"about","title":"About"}]}]}' >&3
echo '{"cmd_id":"3","action":"set_tooltip","title":"Norvale tray"}' >&3
sleep 2
# The icon sits at the bar's left end; a left click is reported as tray_click.
xdotool mousemove 20 20 click 1
sleep 1
import -window root "$out/bar.png"
# A right click opens the host's own menu; click its first entry.
xdotool mousemove 20 20 click 3
sleep 1
import -window root "$out/menu.png"
xdotool mousemove 60 55 click 1
sleep 1
# A change after the host has read the item must reach it too.
echo "{\"cmd_id\":\"4\",\"action\":\"set_icon\",\"path\":\"$out/icon2.png\"}" >&3
sleep 1
import -window root "$out/changed.png"
echo '{"action":"quit"}' >&3
exec 3>&-
wait $trayp
kill $host $watcher 2>/dev/null
INNER
echo "events:"; cat "$out/events.txt"
echo "screenshots: $out/bar.png $out/menu.png $out/changed.png"
