#!/usr/bin/env bash
# A take whose recording panel was closed through the window manager: the record shortcut's second
# press still stops it. No window of the take is left, so the studio opens, finishes the MP4 and lists
# the recording in its library; the panel does not come back.
set -uo pipefail
run=$(realpath "$1")
binary=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "studio stop live"; }
source "$here/capture_session.sh"
out=$shots
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
# The record shortcut as it is bound by default ("Ctrl+Alt+Cmd+KeyR").
RECORD_KEYS=ctrl+alt+super+r

value() { /usr/bin/python3 -c 'import json,sys; print(json.dumps(eval(sys.argv[2], {}, {"v": json.load(open(sys.argv[1])).get("inline", {})})))' "$store_index" "$1" 2>/dev/null; }
takes() { find "$media" -maxdepth 1 -name 'rec-*.mp4' 2>/dev/null | sort; }
first_record() { value 'v.get("vestrolux_recordings", [{}])[0].get("'"$1"'", "")' | tr -d '"'; }
panel_shows() { local window; window=$(window_with_role panel) && is_viewable "$window"; }
# Whether the MP4 is finished: a reader finds its video stream and a length.
finished() { [[ $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" 2>/dev/null) =~ ^[0-9.]+$ ]]; }

start_program

echo "-- the record shortcut starts a take of the screen"
# A press taken opens the hidden worker page that starts the take; a press that came before the
# program's key grab was in place (a busy machine) left no trace, and is pressed again.
for _ in 1 2 3; do
  xdotool key --clearmodifiers "$RECORD_KEYS"
  wait_for 'in_log "page loaded: worker"' 150 && break
done
in_log "page loaded: worker" || abort "the record shortcut did nothing"
wait_for 'panel_id=$(window_with_role panel) && is_viewable "$panel_id"' 900 || abort "the recording panel did not open"
wait_for '[[ -n $(takes) ]]' || abort "the take wrote no rec-<ms>.mp4"
take=$(takes | head -1)
take_id=$(basename "$take" .mp4)
snap panel-open

echo "-- the panel is closed by the window manager while the take runs"
/usr/bin/python3 "$here/close_window.py" "$panel_id" || abort "could not ask the window manager to close the panel"
wait_for '! panel_shows' || abort "the window manager's close left the panel open"
# The take goes on without its panel: the file keeps growing.
size=$(stat -c %s "$take")
wait_for '(($(stat -c %s "$take") > size))' || fail "the take stopped writing when its panel closed"
# Until it is stopped the take's record (if any) is pending, which the library does not list.
[[ $(value '[r["id"] for r in v.get("vestrolux_recordings", []) if not r.get("pending")]') != *"$take_id"* ]] ||
  fail "the take was listed before it was stopped: $(value 'v.get("vestrolux_recordings")')"
snap panel-closed

echo "-- the record shortcut again: the studio stops the take and lists it"
xdotool key --clearmodifiers "$RECORD_KEYS"
wait_for 'studio_id=$(window_with_role studio) && is_viewable "$studio_id"' 900 || abort "no studio window opened to stop the take"
wait_for '[[ $(first_record id) == "$take_id" ]]' 900 || abort "the take was not added to the library: $(value 'v.get("vestrolux_recordings")')"
finished "$take" || fail "$take is not a finished MP4"
codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$take" 2>/dev/null)
[[ $codec == h264 ]] || fail "the take's video is '$codec', not h264"
[[ $(first_record source) == screen ]] || fail "the record's source is '$(first_record source)'"
[[ -n $(first_record label) ]] || fail "the record has no label"
# The library view lists the records the store holds that are not pending (its page tests); read here
# through the store, as the studio's page is at times slow to show in the accessibility tree.
[[ $(value '[r["id"] for r in v.get("vestrolux_recordings", []) if not r.get("pending")]') == "[\"$take_id\"]" ]] ||
  fail "the library's records: $(value 'v.get("vestrolux_recordings")')"
# Stopping happens once: the studio took the stop, and nothing brings the panel back.
! panel_shows || fail "the panel came back"
[[ $(takes | wc -l) == 1 ]] || fail "more than one take file: $(takes)"
snap studio-listed

end_program || fail "the program did not end cleanly"
finish "studio stop live"
