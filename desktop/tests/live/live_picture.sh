#!/usr/bin/env bash
# The picture editor in the real program, by keys alone: a picture opened into the editor, a box placed
# with R and Enter and saved into its row of the edits database, taken out and put back with the undo
# keys, and a text placed with T and Enter and retyped after F2.
set -uo pipefail
run=$(realpath "$1")
binary=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "picture editor live"; }
source "$here/capture_session.sh"
out=$shots
data=$XDG_DATA_HOME/com.vestrolux.desktop
files=$home/files
mkdir -p "$files"
convert -size 640x400 gradient:navy-orange "$files/pic.png"

value() { python3 - "$store_index" "$1" <<'PY'
import json, sys
v = json.load(open(sys.argv[1])).get("inline", {})
try:
    print(json.loads(json.dumps(eval(sys.argv[2]))))
except Exception:
    print("")
PY
}
# The picture's row of the edits database, as stored.
row() { sqlite3 "$data/edits.sqlite" "SELECT edits FROM picture_edits WHERE id = '$shot'" 2>/dev/null; }
# The kinds and texts of the row's marks, in order: "box" or "text:Hello", one a line.
marks_in_row() { row | python3 -c '
import json, sys
text = sys.stdin.read().strip()
for mark in (json.loads(text).get("annotations", []) if text else []):
    print(mark.get("kind") or "text:" + mark.get("text", ""))' | paste -sd, -; }
keys() { xdotool key --clearmodifiers "$@"; }

start_program
(cd "$files" && bash "$run" "$binary" pic.png >>"$home/program.out" 2>&1)
wait_for 'shot=$(value "v[\"captured_screenshots\"][0][\"id\"]") && [[ -n $shot ]]' 1200 || abort "the picture is not in the open set"
wait_for 'atspi center image pic >/dev/null' 600 || abort "no canvas named after the frame: $(atspi text | tail -5)"
studio_id=$(window_with_role studio)
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
read -r x y <<<"$(atspi center image pic)"
xdotool mousemove --sync "$x" "$y" click 1
snap opened

echo "-- R, Enter places a box, saved into its row"
keys r Return
wait_for '[[ $(marks_in_row) == box ]]' 600 || fail "no box in the row: $(row)"
box=$(row)
python3 - "$box" <<'PY' || fail "the box is not the default one: $box"
import json, sys
m = json.loads(sys.argv[1])["annotations"][0]
assert (m["x"], m["y"], m["width"], m["height"]) == (0.3, 0.3, 0.2, 0.2), m
PY
snap box

echo "-- Ctrl+Z takes it out, Ctrl+Shift+Z puts it back"
keys ctrl+z
wait_for '[[ -z $(marks_in_row) ]]' 600 || fail "the box stayed after Ctrl+Z: $(row)"
keys ctrl+shift+z
wait_for '[[ $(marks_in_row) == box ]]' 600 || fail "the box did not come back after Ctrl+Shift+Z: $(row)"

echo "-- T, Enter, F2, Ctrl+A, Hello, Esc leave a text reading Hello"
keys t Return F2
wait_for 'atspi center "entry,text" Text >/dev/null' 300 || fail "F2 opened no text field: $(atspi text | tail -5)"
keys ctrl+a
xdotool type --delay 50 Hello
keys Escape
wait_for '[[ $(marks_in_row) == box,text:Hello ]]' 600 || fail "the row does not hold the text Hello: $(row)"
atspi waittext '^Text: Hello$' 20 >/dev/null || fail "the marks list does not name Text: Hello: $(atspi text | tail -8)"
snap text

finish "picture editor live"
