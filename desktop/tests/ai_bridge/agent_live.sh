#!/usr/bin/env bash
# The assistant worker end to end: the MCP SDK's stdio client -> vestrolux-mcp -> the real program and its
# agent page, with a moving test window on a display of its own and the person's answers given by
# xdotool. Usage: agent_live.sh <vestrolux> <vestrolux-mcp> <sdk node_modules> <fake file manager>; run under with_display.sh
# and dbus-run-session. VX_KEEP_HOME=1 keeps the run's folder for a look afterwards.
set -uo pipefail
binary=$(realpath "$1")
server=$(realpath "$2")
modules=$(realpath "$3")
file_manager=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
# A private PulseAudio whose microphone plays a sine, for the voice-over. Its set-up moves HOME and
# XDG_RUNTIME_DIR to its own folder; the session below sets HOME again and the runtime folder is put
# back, so the program's pipe stays where the client looks for it.
source "$here/../../../tests/support/sound_server.sh"
runtime=${XDG_RUNTIME_DIR:-}
sound=$(mktemp -d)
start_sound_server "$sound" || { echo "FAIL: no sound server"; exit 1; }
# Something always reads the microphone, so the pipe feeding it never holds seconds of sound that a
# take would then start with.
parec -d mic --raw >/dev/null 2>&1 &
drain=$!
if [[ -n $runtime ]]; then export XDG_RUNTIME_DIR=$runtime; else unset XDG_RUNTIME_DIR; fi
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${movie:-} ${wm_pid:-} ${fm:-} ${drain:-} 2>/dev/null; stop_sound_server; rm -rf "$sound"; [[ -n ${VX_KEEP_HOME:-} ]] || rm -rf "$home"' EXIT

start_window_manager "$home" || exit 1
# The desktop's file manager, as reveals reach it: each ShowItems call's URIs, a line each, in $home/shown.
"$file_manager" "$home/shown" &
fm=$!
wait_for 'dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
  string:org.freedesktop.FileManager1 2>/dev/null | grep -q "boolean true"' || { echo "FAIL: the file manager fake did not start"; exit 1; }
# A window whose picture changes all the time, as a person's would.
ffplay -loglevel error -an -window_title vx-moving -x 640 -y 360 -left 200 -top 150 \
  -f lavfi "testsrc=size=640x360:rate=30" >"$home/ffplay.out" 2>&1 &
movie=$!
wait_for 'xdotool search --name "^vx-moving$" >/dev/null' || { echo "FAIL: the test window did not show"; exit 1; }

node "$here/agent_live.mjs" "$binary" "$server" "$modules" "$home"
status=$?
[[ -n ${VX_KEEP_HOME:-} ]] && echo "kept: $home"
exit $status
