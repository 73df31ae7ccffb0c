#!/usr/bin/env bash
# The picture renderer in the real shell: the studio fixture page, opened with "render" in its query,
# draws small documents and checks probe points and golden pictures, reporting "LIVE render-<name>".
# VX_RENDER_OUT=<folder> keeps the drawn pictures there (to look at, or as new goldens).
set -uo pipefail
host=$1
source "$(dirname "$0")/../x11_session.sh"
trap 'kill -9 ${program:-} 2>/dev/null; rm -rf "$home"' EXIT
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
mkdir -p "$media"

VX_LIVE_STUDIO_QUERY=render=1 "$host" >"$home/program.out" 2>&1 &
program=$!
wait_for 'in_log "LIVE render-DONE" || in_log "LIVE script FAIL" || ! kill -0 $program 2>/dev/null' 1500 ||
  fail "the render fixtures did not finish"
if [[ -n ${VX_RENDER_OUT:-} ]]; then
  mkdir -p "$VX_RENDER_OUT" && cp "$media"/render-*.png "$VX_RENDER_OUT"/ 2>/dev/null
fi
grep "LIVE render-" "$log" | grep FAIL && fail "a render fixture failed"
in_log "LIVE render-DONE ok" || fail "the fixtures did not all pass: $(grep 'LIVE render-DONE\|LIVE script' "$log")"

kill -TERM $program
wait $program
finish "live render"
