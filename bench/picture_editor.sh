#!/usr/bin/env bash
# The picture editor's drawing in the real shell (the live studio page opened with "picturebench"),
# each number against a baseline of the same run: a drag frame moving one mark on a 4K screenshot with
# 200 marks (10 shadowed texts, 5 blurs) against an empty redraw of the canvas (goal: median ≤ 12×,
# 95th percentile ≤ 20×), and a full-size render and PNG of a styled 4K frame against a plain canvas's
# toBlob of that size (goal ≤ 1.5×), each sample of both taken in turn; then where a full-size render's
# drawing goes, part by part. Runs on its own display and session bus when none is set.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/live_studio.sh"
own_display "$0" "$@"
host=$build/desktop/tests/live/vx-live-host
fresh_home
VX_LIVE_STUDIO_QUERY=picturebench=1 "$host" >"$work/program.out" 2>&1 &
pid=$!
wait_for_log "LIVE picture-bench-DONE|LIVE script FAIL" 1800 || true
grep -o "LIVE picture-bench-.*\|LIVE script.*" "$log" || { echo "the picture bench did not report"; exit 1; }
