#!/usr/bin/env bash
# An assistant's export against the person's own, in one run of the real program: `export_recording`
# of a 30 s 1080p30 recording with sound (MP4 at its own size) from the MCP SDK's stdio client through
# vestrolux-mcp, against the same export started from the studio's Export dialog, as wall time from
# the call (or the click) to the finished file, with the CPU seconds of the program and its web
# processes beside it. Goal: the assistant's at most 1.05× the dialog's. Rounds take them in turn
# (assistant, dialog, dialog, assistant, ...); EXPORT_BENCH_ROUNDS (2) and EXPORT_BENCH_SECONDS (30).
# Runs on its own display and session bus when none is set.
set -uo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/live_studio.sh"
own_display "$0" "$@"
fresh_home
seconds=${EXPORT_BENCH_SECONDS:-30}
export PULSE_SERVER=unix:$work/no-sound-server
source "$here/../tests/support/window_manager.sh"
start_window_manager "$work" >/dev/null 2>&1 || { echo "agent export bench: no window manager"; exit 1; }
trap 'kill "${wm_pid:-}" 2>/dev/null; rm -rf "$work"' EXIT
bash "$here/../desktop/tests/live/counter_video.sh" "$media/rec-bench.mp4" "$seconds" 1920x1080 30 || exit 1
node "$here/agent_export.mjs" "$build/bin/vestrolux" "$build/bin/vestrolux-mcp" \
  "$here/../assistant-server/tests/sdk-client/node_modules" "$work" "$seconds"
