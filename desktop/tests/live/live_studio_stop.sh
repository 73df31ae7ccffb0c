#!/usr/bin/env bash
# A take whose recording panel was closed by the person: the record shortcut's stop, with no window
# owning the take, opens the studio, which stops the take through the same finish as the panel's: the
# MP4 is complete and listed.
set -uo pipefail
run=$1
binary=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "studio stop live"; }
source "$here/capture_session.sh"
out=$shots
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
record_keys=ctrl+alt+super+r

start_program
timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null
xdotool key ctrl+2
click_control "$BUTTON" "Start Recording"
wait_for 'panel_id=$(window_with_role panel) && is_viewable "$panel_id"' 200 || abort "the recording panel did not open"
wait_for '[[ -n $(find "$media" -name "rec-*.mp4*" 2>/dev/null) ]]' 200 || abort "no take is being written"
snap take-running

echo "-- the person closes the panel while the take runs"
# The window manager's close (Alt+F4 in Openbox), which asks the window to close as its button would.
xdotool windowactivate --sync "$panel_id" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
wait_for '! is_viewable "$panel_id"' 100 || abort "the panel did not close"
snap panel-closed

echo "-- the record shortcut stops the take through the studio"
xdotool key --clearmodifiers "$record_keys"
wait_for 'studio_id=$(window_with_role studio) && is_viewable "$studio_id"' 300 || abort "the studio did not open"
take_file() { find "$media" -maxdepth 1 -name 'rec-*.mp4' | head -1; }
listed() { [[ $(stored vestrolux_recordings) == *"$(basename "$(take_file)" .mp4)"* ]]; }
wait_for '[[ -n $(take_file) ]] && listed' 300 || abort "the take was not finished and listed: $(stored vestrolux_recordings)"
ffprobe -v error -show_entries format=duration -of csv=p=0 "$(take_file)" >/dev/null 2>&1 ||
  fail "the finished take does not read as an MP4"
[[ $(stored vestrolux_recordings) != *'"pending": true'* ]] || fail "the take is still pending"
atspi waittext "^1 capture\$" 30 >/dev/null || fail "the studio does not list the take: $(atspi text | tail -8)"
snap studio-after-stop
finish "studio stop live"
