#!/usr/bin/env bash
# The picture editor in the real program, by keys alone: a picture opened into the editor, a box placed
# with R and Enter and saved into its row of the edits database, taken out and put back with the undo
# keys, a text placed with T and Enter and retyped after F2, an arrow drawn by a pointer drag with A
# held and sent backward and forward with Ctrl+[ and Ctrl+], every mark selected with Ctrl+A and
# lined up by their left edges, the frame duplicated with Ctrl+D (its file
# copied byte for byte) and moved with Ctrl+Alt+arrows, then the frame saved, copied and exported as a ZIP.
set -uo pipefail
run=$(realpath "$1")
binary=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "picture editor live"; }
# Openbox's own keys take Ctrl+Alt+Left and Right (desktop switching) before any window sees them:
# the window manager here runs without those two, so the editor's frame keys reach the program.
mkdir -p "$home/.config/openbox"
python3 - /etc/xdg/openbox/rc.xml "$home/.config/openbox/rc.xml" <<'PY'
import re, sys
rc = open(sys.argv[1]).read()
open(sys.argv[2], "w").write(re.sub(r'<keybind key="C-A-(Left|Right)">.*?</keybind>', "", rc, flags=re.S))
PY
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
move_pointer "$x" "$y" && xdotool click 1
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

echo "-- A and a drag draw an arrow matching the drag"
keys a
# The default look on a 640 x 400 picture: a 704 x 513 canvas, the picture at (64, 89), 576 x 360.
read -r cx cy cw ch <<<"$(atspi box image pic)"
[[ -n ${cw:-} ]] || abort "the canvas has no extents"
# A picture fraction on screen: the canvas's left (top), its shown over its drawn size, the picture's place.
at() { python3 -c 'import sys; start, shown, drawn, place, size, f = map(float, sys.argv[1:]); print(round(start + (place + f * size) * shown / drawn))' "$@"; }
x1=$(at "$cx" "$cw" 704 64 576 0.25) y1=$(at "$cy" "$ch" 513 89 360 0.3)
x2=$(at "$cx" "$cw" 704 64 576 0.7) y2=$(at "$cy" "$ch" 513 89 360 0.8)
move_pointer "$x1" "$y1" && xdotool mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  move_pointer $((x1 + (x2 - x1) * step / 8)) $((y1 + (y2 - y1) * step / 8))
done
xdotool mouseup 1
wait_for '[[ $(marks_in_row) == box,text:Hello,arrow ]]' 600 || fail "no arrow in the row after the drag: $(row)"
python3 - "$(row)" "$cw" <<'PY' || fail "the arrow does not match the drag: $(row)"
import json, sys
arrow = json.loads(sys.argv[1])["annotations"][-1]
# One screen pixel is at most this much of the picture; the drag's ends are rounded to pixels.
slack = 2 * 704 / float(sys.argv[2]) / 576 + 0.002
for field, want in (("x", 0.25), ("y", 0.3), ("width", 0.45), ("height", 0.5)):
    assert abs(arrow[field] - want) <= slack, (field, arrow[field], want, slack)
assert arrow["variant"] == "line", arrow
PY
atspi waittext '^Arrow$' 20 >/dev/null || fail "the marks list does not name the arrow: $(atspi text | tail -8)"
snap arrow

echo "-- Ctrl+[ sends the drawn arrow backward, Ctrl+] brings it forward again"
keys ctrl+bracketleft
wait_for '[[ $(marks_in_row) == box,arrow,text:Hello ]]' 600 || fail "Ctrl+[ did not send the arrow under the text: $(marks_in_row)"
keys ctrl+bracketright
wait_for '[[ $(marks_in_row) == box,text:Hello,arrow ]]' 600 || fail "Ctrl+] did not bring the arrow back on top: $(marks_in_row)"

echo "-- Ctrl+A selects every mark; Align left edges lines the box and the arrow up"
keys ctrl+a
atspi press "$BUTTON" "Align left edges" >/dev/null || fail "no Align left edges with every mark selected: $(atspi text | tail -8)"
lefts() { row | python3 -c '
import json, sys
marks = json.loads(sys.stdin.read())["annotations"]
print(round(marks[0]["x"], 6), round(marks[2]["x"], 6))'; }
wait_for 'read -r box_left arrow_left <<<"$(lefts)" && [[ $box_left == "$arrow_left" && $box_left != 0.3 ]]' 600 ||
  fail "the box and the arrow do not share a left edge: $(lefts)"
snap aligned

echo "-- Ctrl+D with nothing selected copies the frame's file and adds \"pic copy\""
keys Escape Escape
keys ctrl+d
wait_for 'copy=$(value "[s for s in v[\"vestrolux_history\"] if s.get(\"label\") == \"pic copy\"][0][\"id\"]") && [[ -n $copy ]]' 600 ||
  fail "no record labelled pic copy: $(value 'v["vestrolux_history"]')"
shot_file=$(value "[s for s in v[\"vestrolux_history\"] if s[\"id\"] == \"$shot\"][0][\"file\"]")
copy_file=$(value "[s for s in v[\"vestrolux_history\"] if s[\"id\"] == \"$copy\"][0][\"file\"]")
media=$data/media
cmp -s "$media/$shot_file" "$media/$copy_file" || fail "the copy's file differs: $shot_file, $copy_file"
copy_row=$(sqlite3 "$data/edits.sqlite" "SELECT edits FROM picture_edits WHERE id = '$copy'" 2>/dev/null)
[[ $copy_row == *'"arrow"'* ]] || fail "the copy has no edits row with its marks: $copy_row"
wait_for 'atspi center image "pic copy" >/dev/null' 300 || fail "the copy is not the frame shown: $(atspi text | tail -5)"
order() { value '",".join(s["id"] for s in v["captured_screenshots"])'; }
[[ $(order) == "$shot,$copy" ]] || fail "the open set is not the picture then its copy: $(order)"
snap copy

echo "-- Ctrl+Alt+Left and Ctrl+Alt+Right move the frame in captured_screenshots"
keys ctrl+alt+Left
wait_for '[[ $(order) == "$copy,$shot" ]]' 300 || fail "Ctrl+Alt+Left did not move the copy first: $(order)"
keys ctrl+alt+Right
wait_for '[[ $(order) == "$shot,$copy" ]]' 300 || fail "Ctrl+Alt+Right did not move the copy back: $(order)"

echo "-- Save PNG writes the styled frame into Downloads, Copy puts a picture on the clipboard, Export all a ZIP"
downloads=$HOME/Downloads
keys Escape Escape
snap export-bar
atspi press "$BUTTON" "Save PNG" >/dev/null || abort "no Save PNG button: $(atspi text | tail -8)"
wait_for 'ls "$downloads"/*-backdrop.png >/dev/null 2>&1' 600 || fail "no saved PNG in Downloads: $(ls -a "$downloads" 2>&1)"
saved=$(ls "$downloads"/*-backdrop.png | head -1)
# The default look on a 640 x 400 picture is 704 x 513.
[[ $(identify -format '%w %h' "$saved") == "704 513" ]] || fail "the saved PNG is not 704 x 513: $(identify "$saved")"
snap saved
atspi press "$BUTTON" "Copy" >/dev/null || fail "no Copy button"
wait_for 'xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx image/png' 300 ||
  fail "no picture on the clipboard: $(xclip -selection clipboard -t TARGETS -o 2>&1)"
xclip -selection clipboard -t image/png -o >"$home/copied.png" 2>/dev/null
[[ $(identify -format '%w %h' "$home/copied.png" 2>/dev/null) == "704 513" ]] || fail "the copied picture is not 704 x 513"
atspi press "$BUTTON" "Export all (ZIP)" >/dev/null || fail "no Export all button"
wait_for 'ls "$downloads"/vestrolux-backdrops-*.zip >/dev/null 2>&1' 600 || fail "no ZIP in Downloads: $(ls -a "$downloads")"
python3 - "$(ls "$downloads"/vestrolux-backdrops-*.zip | head -1)" <<'PY' || fail "the ZIP does not hold both frames in order"
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
assert names == ["01-pic-backdrop.png", "02-pic copy-backdrop.png"], names
PY
snap exported

# The editor in the dark theme too, for a person to look at: home's theme button cycles System, Light,
# Dark, and the editor follows once its page's ground turns dark.
ground() { import -window root -crop 1x1+1600+960 +repage txt:- 2>/dev/null | tail -1 | grep -o '#[0-9A-F]\{6\}'; }
light=$(ground)
atspi press "$BUTTON" "Theme: System" >/dev/null
atspi press "$BUTTON" "Theme: Light" >/dev/null
wait_for '[[ $(ground) != "$light" ]]' 300 && snap dark || fail "the editor did not turn dark (its ground stayed $light)"

finish "picture editor live"
