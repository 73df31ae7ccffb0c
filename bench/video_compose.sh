#!/usr/bin/env bash
# The video compositor in the real shell (the live studio page opened with "composebench"): one 1080p
# frame composed with a 2× zoom, the camera bubble, the pointer, ripples, a shade, a text and a caption
# against a bare drawImage of the same frame onto the same canvas, in the same run (goal ≤ 2×). Runs on
# its own display and session bus when none is set.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/live_studio.sh"
own_display "$0" "$@"
host=$build/desktop/tests/live/vx-live-host
fresh_home
VX_LIVE_STUDIO_QUERY=composebench=1 "$host" >"$work/program.out" 2>&1 &
pid=$!
wait_for_log "LIVE compose-bench-DONE|LIVE script FAIL" 3000 || true
grep -o "LIVE compose-bench.*\|LIVE script.*" "$log" || { echo "the compose bench did not report"; exit 1; }
