#!/usr/bin/env bash
# The video compositor in the real shell (the live studio page opened with "composebench"): one 1080p
# frame composed with a 2× zoom, the camera bubble, the pointer, ripples, a shade, a text and a caption
# against a bare drawImage of the same frame onto the same canvas, in the same run (goal ≤ 2×). Runs on
# its own display and session bus when none is set.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z ${DISPLAY:-} || -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  exec bash "$here/../tests/support/with_display.sh" dbus-run-session -- bash "$0" "$@"
fi
host=$build/desktop/tests/live/vx-live-host
work=$(mktemp -d)
export HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
log=$XDG_CACHE_HOME/com.vestrolux.desktop/logs/vestrolux.log
cleanup() {
  kill "${pid:-}" 2>/dev/null
  wait "${pid:-}" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$XDG_DATA_HOME/com.vestrolux.desktop/media"
VX_LIVE_STUDIO_QUERY=composebench=1 "$host" >"$work/program.out" 2>&1 &
pid=$!
for _ in $(seq 1800); do
  grep -q "LIVE compose-bench-DONE\|LIVE script FAIL" "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -o "LIVE compose-bench.*\|LIVE script.*" "$log" || { echo "the compose bench did not report"; exit 1; }
