#!/usr/bin/env bash
# The picture editor's drawing in the real shell (the live studio page opened with "picturebench"),
# each number against a baseline of the same run: a drag frame moving one mark on a 4K screenshot with
# 200 marks (10 shadowed texts, 5 blurs) against an empty redraw of the canvas (goal: median ≤ 12×,
# 95th percentile ≤ 20×), and a full-size render and PNG of a styled 4K frame against a plain canvas's
# toBlob of that size (goal ≤ 1.5×). Runs on its own display and session bus when none is set.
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
VX_LIVE_STUDIO_QUERY=picturebench=1 "$host" >"$work/program.out" 2>&1 &
pid=$!
for _ in $(seq 1800); do
  grep -q "LIVE picture-bench-DONE\|LIVE script FAIL" "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -o "LIVE picture-bench-.*\|LIVE script.*" "$log" || { echo "the picture bench did not report"; exit 1; }
