#!/usr/bin/env bash
# The picture editor's canvas under the pointer, in the real program: a backdrop shape placed, picked
# again by a click and dragged, its selection box drawn on the canvas but never in a saved file; the
# card picked by a click (its corner handles drawn) and scaled by a corner; a box given the next mark
# colour and weight with K and W; and the watermark dragged on a frame with no backdrop.
set -uo pipefail
run=$(realpath "$1")
binary=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "picture canvas live"; }
source "$here/capture_session.sh"
# The system's Python for the small scripts here: it starts at once, where a version manager's shim on
# the PATH takes a quarter of a second a call, and the store is read many times over.
python3() { /usr/bin/python3 "$@"; }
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
row() { sqlite3 "$data/edits.sqlite" "SELECT edits FROM picture_edits WHERE id = '$shot'" 2>/dev/null; }
# A value of the row read by a Python expression over it as `r`, or nothing when that fails.
in_row() { row | python3 -c '
import json, sys
try:
    r = json.loads(sys.stdin.read())
    print(eval(sys.argv[1]))
except Exception:
    pass' "$1"; }
keys() { xdotool key --clearmodifiers "$@"; }
selected() { atspi states "list item,option" "$1" 2>/dev/null | grep -qw selected; }

start_program
(cd "$files" && bash "$run" "$binary" pic.png >>"$home/program.out" 2>&1)
wait_for 'shot=$(value "v[\"captured_screenshots\"][0][\"id\"]") && [[ -n $shot ]]' 1200 || abort "the picture is not in the open set"
wait_for 'atspi center image pic >/dev/null' 600 || abort "no canvas named after the frame: $(atspi text | tail -5)"
studio_id=$(window_with_role studio)
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
# The default look on a 640 x 400 picture: a 704 x 513 canvas, the picture at (64, 89), 576 x 360.
read -r cx cy cw ch <<<"$(atspi box image pic)"
[[ -n ${cw:-} ]] || abort "the canvas has no extents"
# A canvas point (layout units of the 704 x 513 canvas) on the screen.
sx() { python3 -c 'import sys; s, shown, v = map(float, sys.argv[1:]); print(round(s + v * shown / 704))' "$cx" "$cw" "$1"; }
sy() { python3 -c 'import sys; s, shown, v = map(float, sys.argv[1:]); print(round(s + v * shown / 513))' "$cy" "$ch" "$1"; }
# The canvas's place on the screen once it stays put: the rows under it come and go with the
# selection, and the canvas grows or shrinks with the room they leave.
steady_box() {
  local box
  box=$(atspi steadybox image pic 10) ||
    fail "the canvas does not stay in one place"
  read -r cx cy cw ch <<<"$box"
}
drag() {
  local x1 y1 x2 y2
  steady_box
  x1=$(sx "$1") y1=$(sy "$2") x2=$(sx "$3") y2=$(sy "$4")
  move_pointer "$x1" "$y1" && xdotool mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    move_pointer $((x1 + (x2 - x1) * step / 8)) $((y1 + (y2 - y1) * step / 8))
  done
  xdotool mouseup 1
}
click_at() { steady_box; move_pointer "$(sx "$1")" "$(sy "$2")" && xdotool click 1; }
snap opened

echo "-- A circle placed on the top padding is selected, its box drawn; Esc takes the selection away"
click_control "push button" Shapes || abort "no Shapes group"
click_control "push button,toggle button" "Add Circle" || abort "no Add Circle in the library"
atspi waittext '^Click the canvas to place the shape.$' 18 >/dev/null || fail "no note to place the shape"
click_at 352 30
wait_for '[[ $(in_row "len(r[\"shapes\"])") == 1 ]]' 600 || abort "no shape in the row: $(row)"
wait_for 'selected Circle' 100 || fail "the placed circle is not selected in the marks list"
snap shape-selected
keys Escape
wait_for '! selected Circle' 100 || fail "Esc left the circle selected"
snap shape-cleared

echo "-- A click on the circle where the backdrop shows picks it; a drag moves it"
click_at 320 20
wait_for 'selected Circle' 100 || fail "a click on the circle did not pick it: $(atspi text | tail -6)"
drag 320 20 180 20
# Moved 140 of the canvas's 704 units to the left, to a few screen pixels.
wait_for 'python3 -c "import sys; sys.exit(not abs(float(sys.argv[1]) - (352 - 140) / 704) < 0.01)" "$(in_row "r[\"shapes\"][0][\"x\"]")"' 600 ||
  fail "the circle did not move with the drag: $(in_row 'r["shapes"][0]')"
snap shape-moved

echo "-- The selection box is the editor's only: a file saved with the circle selected equals one saved without"
downloads=$HOME/Downloads
click_control "push button" "Save PNG" || abort "no Save PNG button"
wait_for 'ls "$downloads"/*-backdrop.png >/dev/null 2>&1' 600 || abort "no saved PNG in Downloads"
mv "$(ls "$downloads"/*-backdrop.png | head -1)" "$home/with-selection.png"
keys Escape
wait_for '! selected Circle' 100 || fail "Esc left the circle selected"
click_control "push button" "Save PNG" || abort "no Save PNG button"
wait_for 'ls "$downloads"/*-backdrop.png >/dev/null 2>&1' 600 || abort "no second saved PNG in Downloads"
differ=$(compare -metric AE "$home/with-selection.png" "$(ls "$downloads"/*-backdrop.png | head -1)" null: 2>&1)
[[ $differ == 0 ]] || fail "the file saved with the circle selected differs in $differ pixels"

echo "-- A click on the picture picks the card (its handles drawn); a drag of its bottom right corner scales it"
click_at 400 300
snap card-selected
# The card's bottom right corner is the picture's, at (640, 449); pulled out along the diagonal.
drag 640 449 700 500
wait_for 'python3 -c "import sys; sys.exit(not float(sys.argv[1]) > 1.05)" "$(in_row "(r.get(\"transform\") or {}).get(\"scale\", 1)")"' 600 ||
  fail "the corner drag did not scale the card: $(in_row 'r.get("transform")')"
snap card-scaled
click_control "push button" Layout || abort "no Layout group"
click_control "push button" "Reset position & size" || fail "no Reset position & size after scaling"
wait_for '[[ $(in_row "(r.get(\"transform\") or {}).get(\"scale\", 1)") == 1 ]]' 600 || fail "the card's scale is not back"

echo "-- R, Enter places a box; K gives it the next mark colour, W the next weight"
keys Escape r Return
wait_for '[[ $(in_row "r[\"annotations\"][0][\"kind\"]") == box ]]' 600 || abort "no box in the row: $(row)"
keys k
wait_for '[[ $(in_row "r[\"annotations\"][0][\"color\"]") == "#f97316" ]]' 600 ||
  fail "K did not give the box the next colour: $(in_row 'r["annotations"][0]')"
keys w
wait_for '[[ $(in_row "r[\"annotations\"][0][\"thickness\"]") == 0.012 ]]' 600 ||
  fail "W did not give the box the next weight: $(in_row 'r["annotations"][0]')"
snap next-colour

echo "-- With no backdrop, the watermark is dragged to a place of its own"
keys Escape Escape
click_control "push button" Watermark || abort "no Watermark group"
click_control "check box" "Add a watermark" || abort "no Add a watermark switch"
click_control "entry,text" "Watermark text" || abort "no Watermark text field"
xdotool type --delay 30 "ACME STUDIO WATERMARK TEXT"
click_control "push button" Backdrop || abort "no Backdrop group"
click_control "radio button" None || abort "no None in the backdrop fill"
wait_for '[[ $(in_row "r[\"config\"][\"backdropEnabled\"]") == False ]]' 600 || fail "the backdrop is still on: $(in_row 'r["config"]')"
# Now the canvas is the picture, 640 x 400, shown in the same box.
steady_box
px() { python3 -c 'import sys; s, shown, v = map(float, sys.argv[1:]); print(round(s + v * shown / 640))' "$cx" "$cw" "$1"; }
py() { python3 -c 'import sys; s, shown, v = map(float, sys.argv[1:]); print(round(s + v * shown / 400))' "$cy" "$ch" "$1"; }
snap watermark-bare
# The text's right end sits 8 units from the right edge and its middle 11 from the bottom.
x1=$(px 620) y1=$(py 389) x2=$(px 320) y2=$(py 200)
move_pointer "$x1" "$y1" && xdotool mousedown 1
for step in 1 2 3 4 5 6 7 8; do move_pointer $((x1 + (x2 - x1) * step / 8)) $((y1 + (y2 - y1) * step / 8)); done
xdotool mouseup 1
wait_for 'python3 -c "import sys; x, y = map(float, sys.argv[1:]); sys.exit(not (x < 0.7 and y < 0.6))" $(in_row "r[\"config\"].get(\"watermarkX\", 9), r[\"config\"].get(\"watermarkY\", 9)" | tr -d "(),")' 600 ||
  fail "the watermark was not dragged: $(in_row '[r["config"].get(k) for k in ("watermarkX", "watermarkY")]')"
snap watermark-moved

echo "-- A logo over 512 KB is refused; a small one is drawn where the watermark was dragged"
convert -size 600x600 xc: +noise Random "$files/big.png"
convert -size 64x32 xc:'#00ff00' "$files/logo.png"
pick_logo() {
  click_control "push button" "$1" || { fail "no $1 button"; return 1; }
  local picker
  wait_for 'picker=$(window_named "Choose a Picture") && [[ -n $picker ]]' 300 || { fail "no Choose a Picture dialog"; return 1; }
  xdotool windowactivate --sync "$picker" 2>/dev/null
  # From Home (GTK's Recent list ignores Enter in the location field): Ctrl+L, the file, Enter.
  click_control "label" "Home"
  keys ctrl+l
  xdotool type --delay 5 "$2"
  keys Return
  wait_for '[[ -z $(window_named "Choose a Picture") ]]' 300 || fail "the dialog stayed open"
  timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
}
click_control "push button" Watermark || abort "no Watermark group"
pick_logo "Choose a logo" "$files/big.png"
atspi waittext '^That image is over 512KB. Try a smaller one.$' 20 >/dev/null || fail "no note for the large logo: $(atspi text | tail -8)"
snap logo-too-large
# The logo's centre is the dragged place on the canvas of 640 x 400; the text is 12 units tall there,
# so a point 18 units above the centre is on the 96 x 48 logo but off the text.
read -r wx wy <<<"$(in_row "r[\"config\"][\"watermarkX\"] * 640, r[\"config\"][\"watermarkY\"] * 400 - 18" | tr -d "(),")"
steady_box
lx=$(px "$wx") ly=$(py "$wy")
pixel() { import -window root -crop "1x1+$1+$2" +repage -depth 8 txt:- 2>/dev/null | tail -1 | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'; }
read -r r0 g0 b0 <<<"$(pixel "$lx" "$ly")"
pick_logo "Choose a logo" "$files/logo.png"
wait_for 'atspi center "push button" "Remove logo" >/dev/null' 100 || fail "the small logo was not taken: $(atspi text | tail -8)"
# Lime at 35 % over the picture: green up, red down.
green_logo() { read -r r g b <<<"$(pixel "$lx" "$ly")"; ((g > g0 + 30 && r < r0 - 15)); }
wait_for green_logo 300 || fail "the logo is not drawn at the watermark's place ($lx, $ly): $r0 $g0 $b0, then $(pixel "$lx" "$ly")"
snap logo

finish "picture canvas live"
