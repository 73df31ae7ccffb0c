#!/usr/bin/env bash
# An assistant publishes a recording to the YouTube stand-in: the MCP SDK's stdio client -> vestrolux-mcp
# -> the program with the publish test options, "Allow" and Publish pressed by xdotool as the person.
# Usage: agent_publish_live.sh <program> <vestrolux-mcp beside it> <sdk node_modules> <fake youtube>; run
# under with_display.sh and dbus-run-session. VX_KEEP_HOME=1 keeps the run's folder for a look afterwards.
set -uo pipefail
binary=$(realpath "$1")
server=$(realpath "$2")
modules=$(realpath "$3")
fake_youtube=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${wm_pid:-} 2>/dev/null; kill -TERM ${fake_pid:-} 2>/dev/null; [[ -n ${VX_KEEP_HOME:-} ]] || rm -rf "$home"' EXIT

start_window_manager "$home" || exit 1
fake=$home/youtube
"$fake_youtube" "$fake" >"$home/fake_youtube.out" 2>&1 &
fake_pid=$!
wait_for '[[ -s $fake/origin ]]' || { echo "FAIL: the YouTube stand-in did not start"; exit 1; }
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
mkdir -p "$media"
bash "$here/../live/counter_video.sh" "$media/rec-pub.mp4" 2 640x360 30 || { echo "FAIL: no fixture"; exit 1; }

node "$here/agent_publish_live.mjs" "$binary" "$server" "$modules" "$home" "$fake"
status=$?
[[ -n ${VX_KEEP_HOME:-} ]] && echo "kept: $home"
exit $status
