#!/usr/bin/env bash
# Bringing pictures into the picture editor in the real program: with nothing open it says so and
# offers "Choose images", whose dialog brings a picture in as the first frame; files dragged from a file
# manager onto the strip become frames after it (a text file among them skipped and named), a picture
# dragged onto the shown picture is placed on it (kept beside its file, byte for byte, and saved in its
# row); a frame dragged along the strip moves there; a capture deleted in home's Recents leaves the
# open editor at once, the frame shown staying the same; and Ctrl+V adds a picture put on the clipboard
# by another program, and files copied in a file manager, as frames.
set -uo pipefail
run=$(realpath "$1")
binary=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
source "$here/../../../tests/support/file_chooser.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} ${dragger:-} ${clipper:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "picture editor adding live"; }
source "$here/capture_session.sh"
# The system's Python for the small scripts here: it starts at once, where a version manager's shim on
# the PATH takes a quarter of a second a call, and the store is read many times over.
python3() { /usr/bin/python3 "$@"; }
out=$shots
data=$XDG_DATA_HOME/com.vestrolux.desktop
media=$data/media
files=$home/files
mkdir -p "$files"
convert -size 640x400 gradient:navy-orange "$files/first.png"
convert -size 480x300 gradient:seagreen-white "$files/second.png"
convert -size 200x100 xc:'#e11d48' "$files/logo.png"
convert -size 320x200 gradient:gold-purple "$files/pasted.png"
convert -size 300x300 gradient:teal-black "$files/copied.png"
echo "not a picture" >"$files/notes.txt"

export VX_LIVE_PRODUCT_PAGES=1 VX_LIVE_STUDIO_QUERY=shots=1
value() { /usr/bin/python3 -c 'import json,sys; print(json.dumps(eval(sys.argv[2], {}, {"v": json.load(open(sys.argv[1])).get("inline", {})})))' "$store_index" "$1" 2>/dev/null; }
labels() { value '[s.get("label") for s in v.get("captured_screenshots", [])]'; }
id_of() { value "[s[\"id\"] for s in v.get(\"captured_screenshots\", []) if s.get(\"label\") == \"$1\"][0]" | tr -d '"'; }
row() { sqlite3 "$data/edits.sqlite" "SELECT edits FROM picture_edits WHERE id = '$1'" 2>/dev/null; }
in_studio() { atspi document "Vestrolux Studio"; }
studio_has() { in_studio | grep -F -- "$1" >/dev/null; }
press() { xdotool key --clearmodifiers "$@"; }
focused() { atspi focused; }

# Drags the files from a small GTK window (a file manager's part) to the screen point $1 $2 over XDND;
# the text $3 must show while they hover there; then they are let go.
drag_to() {
  local ready=$home/drag-ready sx sy x=$1 y=$2 text=$3
  shift 3
  rm -f "$ready"
  /usr/bin/python3 "$here/drag_source.py" "$ready" "$@" 2>>"$home/program.out" &
  dragger=$!
  wait_for '[[ -s $ready ]]' || { fail "the drag source did not show"; return 1; }
  read -r sx sy <"$ready"
  move_pointer "$sx" "$sy" && xdotool mousedown 1
  # Small steps first: GTK starts a drag only once the pointer has moved past its threshold.
  for step in 4 8 16 32 64; do move_pointer $((sx + step)) $((sy + step)); done
  for step in 1 2 3 4 5 6 7 8; do move_pointer $((sx + (x - sx) * step / 8)) $((sy + (y - sy) * step / 8)); done
  local over=0
  for wiggle in 1 2 3 4 5 6; do
    move_pointer $((x + wiggle % 2)) "$y"
    atspi waittext "^$text\$" 3 >/dev/null && { over=1; break; }
  done
  ((over)) || fail "no \"$text\" while $* hovered: $(atspi text | tail -8)"
  snap "drag-over-$(basename "$1")-$RANDOM"
  xdotool mouseup 1
  wait_for '! kill -0 $dragger 2>/dev/null' 100 || fail "the drag of $* did not end"
  kill "$dragger" 2>/dev/null; wait "$dragger" 2>/dev/null
  dragger=
}

start_program
wait_for 'studio_id=$(window_with_role studio) && is_viewable "$studio_id"' 300 || abort "no studio window"

echo "-- with nothing open: No screenshots yet, and Choose images"
wait_for 'atspi waittext "^No screenshots yet$" 2 >/dev/null' 300 || abort "no empty editor: $(in_studio | head -20)"
atspi waittext "^Take a screenshot from Vestrolux in the taskbar, or bring your own images — drop them anywhere in this window or paste one with Ctrl\\+V$" 5 >/dev/null ||
  fail "the empty editor does not say how to bring pictures in: $(atspi text | tail -6)"
snap empty
atspi press "$BUTTON" "Choose images" >/dev/null || abort "no Choose images button: $(atspi text | tail -6)"
choose_in_dialog "Choose a Picture" "$files/first.png"
wait_for '[[ $(labels) == "[\"first\"]" ]]' 600 || abort "the chosen picture is not the open frame: $(labels)"
first=$(id_of first)
cmp -s "$media/$first.png" "$files/first.png" || fail "the chosen picture was not brought in byte for byte"
wait_for 'atspi center image first >/dev/null' 600 || abort "no canvas named first: $(atspi text | tail -5)"
snap chosen

echo "-- files dropped on the strip: the picture after the frames, the text file skipped and named"
add=$(atspi center "push button" "Add images — or drop them anywhere, or paste") || abort "no Add images in the strip: $(in_studio | grep -i button | head)"
read -r ax ay <<<"$add"
drag_to "$ax" "$ay" "Drop to add as new frames" "$files/second.png" "$files/notes.txt"
wait_for '[[ $(labels) == "[\"first\", \"second\"]" ]]' 600 || fail "the dropped picture is not after the first frame: $(labels)"
atspi waittext "^Skipped notes.txt: not an image this editor can open.$" 60 >/dev/null ||
  fail "the skipped text file is not named: $(atspi text | tail -6)"
second=$(id_of second)
cmp -s "$media/$second.png" "$files/second.png" || fail "the dropped picture was not brought in byte for byte"
wait_for 'atspi center image second >/dev/null' 600 || fail "the dropped picture is not the frame shown"
snap dropped-on-strip

echo "-- a picture dropped on the shown picture is placed on it"
read -r px py <<<"$(atspi center image second)"
drag_to "$px" "$py" "Drop to place on this picture" "$files/logo.png"
placed() { row "$second" | python3 -c '
import json, sys
text = sys.stdin.read().strip()
marks = json.loads(text).get("annotations", []) if text else []
print(" ".join(m["image"]["file"] for m in marks if m.get("kind") == "image"))'; }
wait_for '[[ $(placed) == "$second.picture-1.png" ]]' 600 || fail "no placed picture in the row of second: $(row "$second")"
cmp -s "$media/$second.picture-1.png" "$files/logo.png" || fail "the placed picture's file differs from logo.png"
python3 - "$(row "$second")" <<'PY' || fail "the placed picture is not where it was let go, in its shape: $(row "$second")"
import json, sys
m = [m for m in json.loads(sys.argv[1])["annotations"] if m.get("kind") == "image"][0]
# 0.3 of the 480 x 300 picture wide, as tall as a 2:1 picture is: 0.24 of its height; centred near the middle.
assert abs(m["width"] - 0.3) < 1e-9 and abs(m["height"] - 0.24) < 1e-9, m
assert abs(m["x"] + m["width"] / 2 - 0.5) < 0.05 and abs(m["y"] + m["height"] / 2 - 0.5) < 0.05, m
assert m["image"]["name"] == "logo" and abs(m["image"]["aspect"] - 2) < 1e-9, m
PY
atspi waittext "^logo$" 20 >/dev/null || fail "the marks list does not name the placed picture"
snap placed

echo "-- a frame dragged along the strip lands where it is let go, and the open set keeps the order"
read -r fx fy <<<"$(atspi center "push button" "first")" || fail "no strip button for first"
read -r tx ty <<<"$(atspi center "push button" "second")" || fail "no strip button for second"
move_pointer "$fx" "$fy" && xdotool mousedown 1
for step in 1 2 3 4 5 6 7 8; do move_pointer $((fx + (tx + 30 - fx) * step / 8)) "$fy"; done
xdotool mouseup 1
wait_for '[[ $(labels) == "[\"second\", \"first\"]" ]]' 300 || fail "the dragged frame did not move after second: $(labels)"
wait_for 'atspi center image second >/dev/null' 100 || fail "the drag changed the frame shown"
snap reordered

echo "-- a capture deleted in home leaves the open editor; the frame shown stays"
atspi press "$BUTTON" "first" >/dev/null || fail "no strip button for first"
wait_for 'atspi center image first >/dev/null' 300 || fail "first is not shown after its strip button"
# Home's first tile is the newest capture in the history, whatever the open set's order.
newest=$(value 'v["vestrolux_history"][-1]["label"]' | tr -d '"')
show_home
xdotool windowactivate --sync "$home_id" >/dev/null 2>&1
# The newest tile comes first, and its Delete is the first one Tab reaches.
tab_to "Delete" 60 || fail "Tab did not reach a tile's Delete in home (at $(focused))"
press Return
wait_for "atspi waittext 'Move “$newest” to the' 1 >/dev/null" 100 || fail "home did not ask to move $newest away: $(atspi text | tail -5)"
tab_to "Move to Trash" 4 || fail "Tab did not reach home's \"Move to Trash\" (at $(focused))"
press Return
wait_for '[[ $(value "len(v.get(\"captured_screenshots\", []))") == 2 ]]' 300 || fail "the open set still holds $newest: $(labels)"
wait_for '! in_studio | grep -F "'"'push button' '$newest'"'" >/dev/null' 300 || fail "the strip still shows $newest"
in_studio | grep -F "'image' 'first'" >/dev/null || fail "the frame shown is no longer first: $(in_studio | grep "^'image'")"
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
snap after-home-delete

# Another program owns the clipboard (xclip, kept in the foreground so it can be ended) until the next
# offer; it serves the target $1 with the bytes of the file $2.
offer_clipboard() {
  [[ -n ${clipper:-} ]] && { kill "$clipper" 2>/dev/null; wait "$clipper" 2>/dev/null; }
  xclip -quiet -selection clipboard -t "$1" -i "$2" >/dev/null 2>>"$home/program.out" &
  clipper=$!
  wait_for "xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx '$1'" 100 || fail "xclip does not offer $1"
}
count_before=$(value 'len(v.get("captured_screenshots", []))')

echo "-- Ctrl+V pastes a picture from another program as a new frame, byte for byte"
offer_clipboard image/png "$files/pasted.png"
press ctrl+v
wait_for '[[ $(value "len(v.get(\"captured_screenshots\", []))") == $((count_before + 1)) ]]' 600 ||
  fail "the pasted picture is not a new frame: $(labels) $(atspi text | tail -4)"
pasted=$(value 'v["captured_screenshots"][-1]["id"]' | tr -d '"')
[[ $(value 'v["captured_screenshots"][-1]["label"]') == '"image"' ]] || fail "the pasted frame is not named image: $(labels)"
cmp -s "$media/$pasted.png" "$files/pasted.png" || fail "the pasted picture was not brought in byte for byte"
wait_for 'atspi center "push button" image >/dev/null' 300 || fail "the pasted picture is not in the strip"
snap pasted-picture

echo "-- Ctrl+V brings in files copied in a file manager; a text file among them is skipped and named"
printf 'copy\nfile://%s\nfile://%s' "$files/copied.png" "$files/notes.txt" >"$home/copied-files"
offer_clipboard x-special/gnome-copied-files "$home/copied-files"
press ctrl+v
wait_for '[[ $(value "[s[\"label\"] for s in v[\"captured_screenshots\"]][-1]") == "\"copied\"" ]]' 600 ||
  fail "the copied file is not the last frame: $(labels)"
copied=$(id_of copied)
cmp -s "$media/$copied.png" "$files/copied.png" || fail "the copied file was not brought in byte for byte"
atspi waittext "^Skipped notes.txt: not an image this editor can open.$" 60 >/dev/null ||
  fail "the copied text file is not named as skipped: $(atspi text | tail -6)"
snap pasted-files
kill "$clipper" 2>/dev/null; wait "$clipper" 2>/dev/null
clipper=

finish "picture editor adding live"
