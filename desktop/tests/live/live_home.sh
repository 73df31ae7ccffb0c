#!/usr/bin/env bash
# `make run`: the program with its own pages shows the home window, titled "Vestrolux"; the first start
# makes its folders and logs its set-up steps, and lists the capture targets without loading FFmpeg; a
# fatal set-up step ends the program.
set -uo pipefail
run=$1
binary=$2
source "$(dirname "$0")/../x11_session.sh"
trap 'kill -9 ${program:-} 2>/dev/null; rm -rf "$home"' EXIT

bash "$run" "$binary" >"$home/program.out" 2>&1 &
program=$!

wait_for 'id=$(window_with_role home) && is_viewable "$id"' || fail "no visible window with the role home"
id=$(window_with_role home) && title=$(xdotool getwindowname "$id")
[[ ${title:-} == Vestrolux ]] || fail "the home window is titled '${title:-}'"

# Home lists what can be captured without FFmpeg: its libraries are opened by the first recording,
# export or transcription, never on the way to the first window.
wait_for 'in_log "capture targets listed"' || fail "home never listed its capture targets"
ffmpeg=$(grep -oE 'lib(avcodec|avformat|avutil|avfilter|swscale|swresample)\.so[.0-9]*' "/proc/$program/maps" | sort -u)
[[ -z $ffmpeg ]] || fail "FFmpeg was loaded by the time home listed its capture targets: $(echo $ffmpeg)"

[[ -f $XDG_DATA_HOME/com.vestrolux.desktop/store/index.json || -d $XDG_DATA_HOME/com.vestrolux.desktop/store ]] \
  || fail "the first start made no store folder"
[[ -f $XDG_DATA_HOME/com.vestrolux.desktop/edits.sqlite ]] || fail "the first start made no edits database"
for step in "setup: settings store" "setup: edits database" "setup: first window" "setup: done"; do
  in_log "$step" || fail "the log lacks '$step'"
done

end_program || fail "SIGTERM did not end the program with 0"

# The data folder cannot be made (a file stands where it should be): the store step fails and ends
# the program before any window opens.
blocked=$(mktemp -d)
touch "$blocked/data"
XDG_DATA_HOME=$blocked/data XDG_CACHE_HOME=$blocked/cache "$binary" >"$blocked/out" 2>&1
code=$?
((code != 0)) || fail "a fatal set-up step ended with 0"
grep -q "^Failed to setup app: " "$blocked/out" || fail "no 'Failed to setup app: …' line: $(cat "$blocked/out")"
rm -rf "$blocked"
finish "make run"
