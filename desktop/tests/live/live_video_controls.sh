#!/usr/bin/env bash
# The video editor's own controls in the real program, by the mouse and by the keyboard, each read back
# from the stored edits: Add text and Add shade at the playhead, Ctrl+D duplicating the selected text,
# the styling switch and a backdrop colour, the project's speed, the transition library applying Cube to
# the selected clip, the timeline zooming in, theatre mode (F, then Esc), and Clear edit history. The
# editor is kept in light and dark pictures for a person to look at.
#   live_video_controls.sh HOST VX_CMD
set -uo pipefail
host=$(realpath "$1")
vx_cmd=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "video controls live"; }
no_compositor=1
source "$here/capture_session.sh"
out=$shots
source "$here/compose_scenes.sh"
make_fixtures
make_recording rec-controls no "" '{}'

theme() {
  python3 - "$store_index" "$1" <<'PY'
import json, os, sys
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
index = json.load(open(sys.argv[1])) if os.path.exists(sys.argv[1]) else {"inline": {}, "spilled": {}}
index.setdefault("inline", {})["vestrolux_theme"] = sys.argv[2]
json.dump(index, open(sys.argv[1], "w"))
PY
}
say() { edits_say rec-controls "$1"; }
keys() { xdotool key --clearmodifiers "$@"; }

theme light
open_studio_on rec-controls
wait_for 'atspi center "push button" "Add text" >/dev/null' 600 || abort "no Add text in the editor: $(atspi text | tail -8)"
snap controls-light

echo "-- adding at the playhead, by the mouse and by Ctrl+D"
click_control "push button" "Add text"
wait_for '[[ $(say "len(edits.get(\"overlays\", []))") == 1 ]]' 300 || fail "Add text stored no text: $(say 'edits.get("overlays")')"
keys ctrl+d
wait_for '[[ $(say "len(edits.get(\"overlays\", []))") == 2 ]]' 300 || fail "Ctrl+D did not duplicate the text"
click_control "push button" "Add shade"
wait_for '[[ $(say "len(edits.get(\"shades\", []))") == 1 ]]' 300 || fail "Add shade stored no shade"

echo "-- the styling and a backdrop colour"
click_control "check box" "Apply studio styling"
wait_for '[[ $(say "edits.get(\"styleEnabled\")") == True ]]' 300 || fail "the styling switch stored nothing"
click_control "push button" Backdrop
snap controls-backdrop
click_control "radio button" Colours && click_control "push button,toggle button" "Sleek Dark"
wait_for '[[ $(say "edits[\"style\"].get(\"solidColor\")") == "#18181b" ]]' 100 ||
  fail "Sleek Dark is not the stored backdrop: $(say 'edits["style"].get("solidColor")')"
snap controls-colours

echo "-- the project's speed, by the keyboard"
point=$(atspi center "combo box" "Project speed") || fail "no Project speed"
if [[ -n ${point:-} ]]; then
  read -r x y <<<"$point"
  move_pointer "$x" "$y" && xdotool click 1
  keys Down Return
  wait_for '[[ $(say "edits.get(\"speed\")") != None ]]' 100 || fail "the speed choice stored nothing"
fi

echo "-- the transition library on the selected clip, searched by the keyboard"
clip=$(atspi dump | sed -n "s/^'toggle button' '\(Recording [^']*\)'.*/\1/p" | head -1)
[[ -n $clip ]] && click_control "toggle button" "$clip"
atspi waittext "^Transition library$" 20 >/dev/null || fail "no transition library for the selected clip"
snap controls-gallery
click_control "entry" "Search transitions" && xdotool type --delay 50 cube
wait_for '[[ $(atspi text | grep -c "^Cube") -gt 0 ]]' 100 || fail "the search does not leave Cube: $(atspi text | grep -A3 'Transition library' | head -6)"
snap controls-gallery-cube
# From the search, Tab reaches the category, the list, the edges and Apply, as the library's hint says.
keys Tab Tab Tab Tab Return
wait_for '[[ $(say "edits[\"lanes\"][0][\"clips\"][0][\"transitionIn\"]") == cube ]]' 100 ||
  fail "Apply did not put Cube on the clip: $(say 'edits["lanes"][0]["clips"][0]')"

echo "-- the timeline zooms"
click_control "push button" "Timeline zoom in" && click_control "push button" "Timeline zoom in"
snap controls-timeline-zoomed

echo "-- theatre mode"
# The keys are the editor's once a press on the stage has taken the focus from the search field.
eval "$(xdotool getwindowgeometry --shell "$studio_id")"
move_pointer $((X + WIDTH / 3)) $((Y + 150)) && xdotool click 1
keys f
wait_for '! atspi center "push button" "Add text" >/dev/null' 100 || fail "F did not hide the panels"
snap controls-theatre
keys Escape Escape
wait_for 'atspi center "push button" "Add text" >/dev/null' 100 || fail "Esc did not leave theatre mode"

echo "-- clearing the edit history"
click_control "push button" "Clear edit history"
click_control "push button" Clear
wait_for '[[ $(atspi states "push button" "Clear edit history") != *enabled* ]]' 100 || fail "the history was not cleared"
stop_program() { end_program || fail "the program did not end"; program=; }
stop_program

theme dark
open_studio_on rec-controls
wait_for 'atspi center "push button" "Add text" >/dev/null' 600 || abort "no editor in the dark theme"
click_control "push button" Backdrop
snap controls-dark
finish "video controls live"
