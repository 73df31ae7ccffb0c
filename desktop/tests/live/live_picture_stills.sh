#!/usr/bin/env bash
# The picture editor's canvas is the saved picture: a photo-like screenshot opened from the command line
# (so it loads from the media server) gets a mark of every tool, each drawn by a drag or a press where a
# person would put it, and for every kind of backdrop (the look's custom gradient, a gradient preset, a
# colour, a custom colour, none, and shapes on it: a circle and the generated Flow Dots) the canvas on
# the screen holds the pixels of the PNG Save PNG writes, each channel within 2. A wallpaper, which this
# machine cannot download, refuses its export with the offline text.
# The studio window is sized until the canvas shows the frame at its own size (a screen pixel for each
# of its pixels) and the screenshot is compared with the file pixel for pixel: scaling either would blur
# the very edges where the two drawings could part.
#   live_picture_stills.sh RUN BINARY
set -uo pipefail
run=$(realpath "$1")
binary=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "picture stills live"; }
no_compositor=1
source "$here/capture_session.sh"
out=$shots
data=$XDG_DATA_HOME/com.vestrolux.desktop
files=$home/files
downloads=$HOME/Downloads
mkdir -p "$files" "$downloads"
# A photo-like desktop: soft fractal colour with a window of text on it.
convert -size 640x400 -seed 7 plasma:fractal -blur 0x1 \
  -fill '#f4f4f5' -draw "roundrectangle 80,64 400,260 8,8" -fill '#27272a' -pointsize 18 \
  -annotate +100,104 'Quarterly planning' -annotate +100,138 'Columns: 12 open' "$files/pic.png"

value() { python3 - "$store_index" "$1" <<'PY'
import json, sys
v = json.load(open(sys.argv[1])).get("inline", {})
try:
    print(eval(sys.argv[2]))
except Exception:
    print("")
PY
}
# The system's Python: it starts at once, and the row is read many times over.
python3() { /usr/bin/python3 "$@"; }
row() { sqlite3 "$data/edits.sqlite" "SELECT edits FROM picture_edits WHERE id = '$shot'" 2>/dev/null; }
in_row() { row | python3 -c '
import json, sys
try:
    r = json.loads(sys.stdin.read())
    print(eval(sys.argv[1]))
except Exception:
    pass' "$1"; }
keys() { xdotool key --clearmodifiers "$@"; }

start_program
(cd "$files" && bash "$run" "$binary" pic.png >>"$home/program.out" 2>&1)
wait_for 'shot=$(value "v[\"captured_screenshots\"][0][\"id\"]") && [[ -n $shot ]]' 1200 || abort "the picture is not in the open set"
wait_for 'atspi center image pic >/dev/null' 600 || abort "no canvas named after the frame: $(atspi text | tail -5)"
studio_id=$(window_with_role studio)
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null

# The canvas's place on the screen once it stays put.
steady_box() {
  local box
  box=$(atspi steadybox image pic 10) || return 1
  read -r cx cy cw ch <<<"$box"
}
# A point of the canvas, as thousandths of its width and height, on the screen.
at() { echo $((cx + cw * $1 / 1000)) $((cy + ch * $2 / 1000)); }
drag() {
  local x1 y1 x2 y2
  read -r x1 y1 <<<"$(at "$1" "$2")"
  read -r x2 y2 <<<"$(at "$3" "$4")"
  move_pointer "$x1" "$y1" && xdotool mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    move_pointer $((x1 + (x2 - x1) * step / 8)) $((y1 + (y2 - y1) * step / 8))
  done
  xdotool mouseup 1
}
press() { local x y; read -r x y <<<"$(at "$1" "$2")"; move_pointer "$x" "$y" && xdotool click 1; }
marks() { in_row 'len(r["annotations"])'; }

echo "-- A mark of every tool, each drawn on the picture by the pointer"
steady_box || abort "the canvas does not stay in one place"
read -r x y <<<"$(at 500 500)"
move_pointer "$x" "$y" && xdotool click 1
keys Escape
# Two rows of five cells over the picture: the tool's letter, then a drag (a press for a step and a text).
n=0
for tool in r:box c:ellipse a:arrow h:highlight p:pen b:blur m:magnify z:spotlight n:step t:text; do
  letter=${tool%%:*} kind=${tool#*:}
  mx=$((240 + 130 * (n % 5))) my=$((360 + 260 * (n / 5)))
  keys "$letter"
  steady_box || fail "the canvas moves about while the $kind tool is held"
  case $kind in
    step | text) press "$mx" "$my" ;;
    *) drag $((mx - 50)) $((my - 60)) $((mx + 50)) $((my + 60)) ;;
  esac
  n=$((n + 1))
  wait_for '[[ $(marks) == "$n" ]]' 300 || fail "the $kind tool drew nothing: $(in_row 'r["annotations"][-1]')"
  keys Escape Escape
done
in_log "SecurityError" && fail "the canvas could not be read back: $(grep -m1 SecurityError "$log")"

# The canvas at its own size, drawn at one device pixel a picture pixel: the window made taller than
# the canvas needs (so its width decides its scale), then its width changed by what the canvas is short
# of the saved picture's, until the two are the same size. Matching the height alone would not do: the
# frame's height may be a fraction of a pixel, and a scale a hair over 1 rounds to the same size.
fit_canvas() {
  local want_w=$1 want_h=$2 taller=40
  for _ in 1 2 3 4 5 6 7 8; do
    steady_box || return 1
    ((cw == want_w && ch == want_h)) && return 0
    eval "$(xdotool getwindowgeometry --shell "$studio_id")"
    timeout 5 xdotool windowsize --sync "$studio_id" $((WIDTH + want_w - cw)) $((HEIGHT + taller)) 2>/dev/null
    taller=0
    was="$cw $ch"
    wait_for '! steady_box || [[ "$cw $ch" != "$was" ]]' 50 || true
  done
  steady_box && ((cw == want_w && ch == want_h))
}
# Two shots in a row the same: the canvas has drawn what it will. The shots are plain PPM, which the
# X grab writes at once (a PNG of the screen takes a deflate of every pixel, twice a try), and two PPMs
# of one size are the same picture exactly when their bytes are.
settled() {
  import -window root "$out/$1-a.ppm" && import -window root "$out/$1.ppm" && cmp -s "$out/$1-a.ppm" "$out/$1.ppm"
}

# still_matches NAME: Save PNG, the canvas fitted to the file's size, then the file against a settled shot.
still_matches() {
  local name=$1 png result status
  echo "-- $name"
  rm -f "$downloads"/*.png
  keys Escape Escape
  click_control "push button" "Save PNG" || { fail "$name: no Save PNG"; return 1; }
  wait_for 'png=$(ls "$downloads"/*-backdrop.png 2>/dev/null | head -1) && [[ -n $png ]]' 600 ||
    { fail "$name: no saved PNG: $(ls -a "$downloads")"; return 1; }
  cp "$png" "$out/$name-saved.png"
  read -r w h <<<"$(identify -format '%w %h' "$png")"
  was=""
  fit_canvas "$w" "$h" || { fail "$name: the canvas never showed the ${w}x$h frame at its own size: ${cw}x$ch"; return 1; }
  # The pointer off the canvas, so nothing under it is lit.
  move_pointer 2 2
  wait_for 'settled "$name"' 50 || { fail "$name: the canvas does not settle"; return 1; }
  result=$(python3 "$here/still_compare.py" "$out/$name.ppm" "$png" "$cx" "$cy" "$out/$name-diff.png")
  status=$?
  convert "$out/$name.ppm" "$out/$name.png" && rm -f "$out/$name.ppm" "$out/$name-a.ppm"
  echo "$name: $result"
  ((status == 0)) || fail "$name: the canvas is not the saved picture ($result)"
}
# The panel group of that name opened (its button closes it when it is open), then its control pressed.
in_group() {
  atspi center "$2" "$3" >/dev/null || click_control "push button" "$1" || return 1
  click_control "$2" "$3"
}
fill() { in_group Backdrop "radio button" "$1"; }
look_is() {
  local want=$1
  wait_for '[[ $(in_row "r[\"config\"].get(\"type\")") == "$want" ]]' 100 || fail "the look is not $want: $(in_row 'r["config"]')"
}

echo "-- Every backdrop kind: the canvas against the saved PNG"
fill "Custom gradient" || abort "no Custom gradient fill"
look_is custom_gradient
still_matches custom-gradient
fill Gradients || abort "no Gradients fill"
look_is gradient
still_matches gradient
fill Colours || abort "no Colours fill"
click_control "push button,toggle button" "Sleek Dark" || fail "no Sleek Dark colour"
look_is solid
still_matches colour
fill "Custom colour" || abort "no Custom colour fill"
look_is custom_solid
still_matches custom-colour
# This machine cannot download a wallpaper: its export is refused in words, and nothing is saved.
fill Wallpapers || abort "no Wallpapers fill"
click_control "push button,toggle button" "Tidal Silk" || fail "no Tidal Silk wallpaper: $(atspi text | tail -8)"
look_is image
rm -f "$downloads"/*.png
keys Escape Escape
click_control "push button" "Save PNG" || fail "no Save PNG"
atspi waittext '^This backdrop downloads the first time it is used, and this computer is offline, so nothing was exported\. Connect to the internet and try again\.$' 30 >/dev/null ||
  fail "the blocked export does not say why: $(atspi text | tail -6)"
[[ -z $(ls "$downloads"/*.png 2>/dev/null) ]] || fail "a blocked export saved a file"
snap wallpaper-offline
fill None || abort "no None fill"
wait_for '[[ $(in_row "r[\"config\"][\"backdropEnabled\"]") == False ]]' 300 || fail "the backdrop is still on"
still_matches none

echo "-- Shapes on the backdrop: a circle and the generated Flow Dots"
fill Colours || abort "no Colours fill"
look_is solid
for shape in "Flow Dots:60:120" "Circle:940:880"; do
  IFS=: read -r name sx sy <<<"$shape"
  in_group Shapes "push button,toggle button" "Add $name" || { fail "no Add $name in the library"; continue; }
  steady_box
  press "$sx" "$sy"
done
wait_for '[[ $(in_row "len(r[\"shapes\"])") == 2 ]]' 300 || fail "the shapes are not in the row: $(in_row 'r["shapes"]')"
still_matches shapes

finish "picture stills live"
