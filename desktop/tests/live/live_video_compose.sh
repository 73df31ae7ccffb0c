#!/usr/bin/env bash
# The video editor's composed stage in the real program, read from screenshots: the camera bubble and a
# split showing the camera fixture's quadrant colours where the layout puts them, a 2× zoom showing the
# counter's bar where the zoomed source rectangle puts it, a click ripple 200 ms after a click, the
# pointer's highlight ring at the telemetry point in its colour, a `mac` pointer in its colour where the
# capture holds no pointer, a shade darkening its side, a styled backdrop with the stage bare beside
# it, a `fade` at p = 0.25 showing about a quarter of the picture's brightness, a caption plate from
# the recording's transcript at 0.94 − d that goes away when its clip is muted and comes back when it
# is unmuted, a zoom's area dragged on the stage, a pen line drawn on it, and a box and a step placed with
# their tools' letters.
#   live_video_compose.sh HOST VX_CMD
set -uo pipefail
host=$(realpath "$1")
vx_cmd=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "video compose live"; }
no_compositor=1
source "$here/capture_session.sh"
out=$shots
source "$here/compose_scenes.sh"
make_fixtures

source "$here/stage_shots.sh"
# Whether "R G B" is near the named colour.
near() {
  python3 - "$1" "$2" <<'PY'
import sys
names = {"red": (255, 0, 0), "blue": (0, 0, 255), "yellow": (255, 255, 0), "white": (255, 255, 255),
         "green": (32, 176, 96), "dark": (24, 24, 27), "quarter": (8, 44, 24), "rose": (225, 29, 72)}
got = [int(v) for v in sys.argv[1].split()]
sys.exit(0 if all(abs(a - b) <= 40 for a, b in zip(got, names[sys.argv[2]])) else 1)
PY
}
# Waits until the shot named $1 has the picture anchored at $2 and the colour $5 at ($3, $4).
wait_colour() {
  local name=$1 anchor=$2 fx=$3 fy=$4 want=$5
  wait_for 'shot "$name" && find_picture "$name" "$anchor" && near "$(colour_at "$name" "$fx" "$fy")" "$want"' 300
}

echo "-- the camera bubble shows the camera's quadrants, mirrored"
make_scene bubble
start_editor rec-bubble
# The bubble: a square of 0.2 × width centred at (0.85, 0.82); mirrored, its left half shows the right.
side_y=$(python3 -c 'print(0.2 * 16 / 9 / 4)')
wait_colour bubble top 0.80 "$(python3 -c "print(0.82 - $side_y)")" blue ||
  fail "the bubble's top left does not show the camera's top right (blue): $(colour_at bubble 0.80 0.72)"
near "$(colour_at bubble 0.90 "$(python3 -c "print(0.82 - $side_y)")")" red ||
  fail "the bubble's top right does not show red: $(colour_at bubble 0.90 0.72)"
near "$(colour_at bubble 0.80 "$(python3 -c "print(0.82 + $side_y)")")" white ||
  fail "the bubble's bottom left does not show white: $(colour_at bubble 0.80 0.92)"
near "$(colour_at bubble 0.3 0.7)" green || fail "the screen is not around the bubble: $(colour_at bubble 0.3 0.7)"
stop_editor

echo "-- screen over camera: the camera's quadrants in the bottom third"
make_scene split
start_editor rec-split
# 640 × 480 cut to 640 × 120 keeps its middle rows: the left half red above yellow, meeting at the centre.
wait_colour split top 0.25 0.75 red || fail "the split's camera top left is not red: $(colour_at split 0.25 0.75)"
near "$(colour_at split 0.75 0.75)" blue || fail "the split's camera top right is not blue: $(colour_at split 0.75 0.75)"
near "$(colour_at split 0.25 0.95)" yellow || fail "the split's camera bottom left is not yellow: $(colour_at split 0.25 0.95)"
near "$(colour_at split 0.5 0.5)" green || fail "the screen does not fill the top two thirds: $(colour_at split 0.5 0.5)"
stop_editor

echo "-- a 2× zoom at the centre shows the bar over the top quarter"
make_scene zoom
start_editor rec-zoom
# Unzoomed, the bar spans rows 1/8..3/8 (so row 0.1 is the field); the source rectangle (1/4..3/4) puts
# it at 0..1/4 on screen, its middle cells (frame 0: black) across the whole width.
wait_for 'shot zoom && find_picture zoom bottom && near "$(colour_at zoom 0.5 0.1)" dark' 300 ||
  fail "the zoomed bar (frame 0: black cells) does not reach 0.1 of the height: $(colour_at zoom 0.5 0.1)"
near "$(colour_at zoom 0.5 0.3)" green || fail "below the zoomed bar is not the field: $(colour_at zoom 0.5 0.3)"
stop_editor

echo "-- a ripple 200 ms after a click, the pointer's ring at its point"
make_scene pointer
start_editor rec-pointer
wait_for 'shot pointer0 && find_picture pointer0 top' 300 || fail "no picture for the pointer"
editor_knows_length || fail "the pointer's editor never showed the take's clip"
focus_stage
keys Home Right
# At 1 s: a ring of radius 360 × 0.06 × (1 − (1 − 200/650)³) ≈ 14.4 frame pixels around (160, 270).
ring=$(python3 -c 'print(14.43 / 640)')
wait_for 'shot pointer && read -r _ _ b <<<"$(colour_at pointer "$(python3 -c "print(0.25 + $ring)")" 0.75)" && ((b > 120))' 300 ||
  fail "no ripple ring right of the click: $(colour_at pointer "$(python3 -c "print(0.25 + $ring)")" 0.75)"
inside=$(colour_at pointer "$(python3 -c 'print(153 / 640)')" "$(python3 -c 'print(263 / 360)')")
near "$inside" green || fail "the ripple is not a ring: $inside"
# The pointer went to the click. Over a picture that may hold its own pointer (the capture says nothing
# else here) only the highlight is drawn: a ring of radius S / 2 around (160, 270) in the pointer's dark
# colour, inside the ripple's ring.
S=$(python3 -c 'print(360 * 0.045)')
ring=$(colour_at pointer "$(python3 -c "print((160 + $S / 2) / 640)")" 0.75)
read -r _ g _ <<<"$ring"
((g < 150)) || fail "no dark highlight ring around the pointer: $ring"
stop_editor

echo "-- a mac pointer at its telemetry point, in its colour, where the picture holds no pointer"
make_scene mac
start_editor rec-mac
# S = 360 × 0.045 frame pixels; (0.15 S, 0.45 S) from the tip lies inside the arrow's fill, clear of its
# white outline; the ring of the highlight look would leave that spot to the field.
S=$(python3 -c 'print(360 * 0.045)')
mac_x=$(python3 -c "print((480 + 0.15 * $S) / 640)")
mac_y=$(python3 -c "print((250 + 0.45 * $S) / 360)")
# Found from the top: the stage's shot ends above the picture's bottom edge.
wait_for 'shot mac && find_picture mac top && near "$(colour_at mac "$mac_x" "$mac_y")" rose' 300 ||
  fail "no mac pointer in its colour at the telemetry point: $(colour_at mac "$mac_x" "$mac_y")"
near "$(colour_at mac "$(python3 -c "print((480 + 0.95 * $S) / 640)")" "$mac_y")" green ||
  fail "the pointer reaches past its shape: $(colour_at mac "$(python3 -c "print((480 + 0.95 * $S) / 640)")" "$mac_y")"
stop_editor

echo "-- a shade darkens its side"
make_scene shade
start_editor rec-shade
# The picture is found at 0 s, where the shade has not yet ramped in (a darkened field is not the field).
wait_for 'shot shade0 && find_picture shade0 bottom' 300 || fail "no picture before the shade"
editor_knows_length || fail "the shade's editor never showed the take's clip"
focus_stage
keys Home Right Right
shade_sides() {
  shot shade || return 1
  read -r _ left _ <<<"$(colour_at shade 0.02 0.8)"
  read -r _ right _ <<<"$(colour_at shade 0.98 0.8)"
  ((left < 40 && right > 150))
}
wait_for shade_sides 300 || fail "the shade does not darken the left: green ${left:-?} at the left, ${right:-?} at the right"
stop_editor

echo "-- a styled backdrop: beside the composed picture the stage is bare, the recording's field shows only inside the backdrop"
make_scene styled
start_editor rec-styled
# On the shot: the box of the backdrop's colour, then the stage's columns beside it (as wide on either
# side, the composition being centred), in the backdrop's rows. Prints "BOX; FIELD-PIXELS-BESIDE;
# BACKDROP-SHARE-OF-ITS-EDGE-COLUMNS; FIELD-SHARE-INSIDE" and fails unless the field is nowhere beside
# the backdrop, the backdrop's edge columns are the backdrop and its middle is the field.
styled_sides() {
  shot styled || return 1
  styled=$(python3 - "$out/styled.png" <<'PY'
import subprocess, sys
path = sys.argv[1]
size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True).stdout
w, h = (int(v) for v in size.split())
data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
px = lambda x, y: data[3 * (y * w + x):3 * (y * w + x) + 3]
near = lambda c, want: all(abs(a - b) <= 30 for a, b in zip(c, want))
navy, field = (0x1E, 0x3A, 0x8A), (0x20, 0xB0, 0x60)
xs = [x for x in range(0, w, 2) for y in range(0, h, 8) if near(px(x, y), navy)]
ys = [y for y in range(0, h, 2) for x in range(0, w, 8) if near(px(x, y), navy)]
if len(xs) < 50:
    print("no backdrop"); sys.exit(1)
left, right, top, bottom = min(xs), max(xs), min(ys), max(ys)
beside = min(left, w - 1 - right)
outside = [x for x in range(max(0, left - beside), left - 2)] + [x for x in range(right + 3, min(w, right + 1 + beside))]
rows = range(top, bottom + 1, 3)
green = sum(near(px(x, y), field) for x in outside for y in rows)
edge = [x for x in range(left + 2, left + 20)] + [x for x in range(right - 19, right - 1)]
edge_navy = sum(near(px(x, y), navy) for x in edge for y in rows) / (len(edge) * len(rows))
mid = [(x, y) for x in range((left + right) // 2 - 20, (left + right) // 2 + 20) for y in range((top + bottom) // 2 + 20, (top + bottom) // 2 + 40)]
inside = sum(near(px(x, y), field) for x, y in mid) / len(mid)
print(f"{left},{top} to {right},{bottom} in {w}x{h}; {green} field pixels beside; edges {edge_navy:.2f} backdrop; middle {inside:.2f} field")
sys.exit(0 if green == 0 and edge_navy > 0.95 and inside > 0.95 and beside > 10 else 1)
PY
  )
}
wait_for styled_sides 300 || fail "the stage beside the styled picture is not bare, or the backdrop is not whole: ${styled:-no shot}"
echo "styled: $styled"
stop_editor

echo "-- fade at p = 0.25 shows a quarter of the brightness"
make_scene fade
start_editor rec-fade
editor_knows_length || fail "the fade's editor never showed the take's clip"
focus_stage
keys Home Right Right Right Right Right
wait_for 'shot unfaded && find_picture unfaded bottom && near "$(colour_at unfaded 0.5 0.8)" green' 300 ||
  fail "no whole picture after the fade"
keys Home Right
wait_colour_fixed() { wait_for 'shot faded && near "$(colour_at faded 0.5 0.8)" quarter' 300; }
wait_colour_fixed || fail "1 s into a 4 s fade is not a quarter of the field's colour: $(colour_at faded 0.5 0.8)"
stop_editor

echo "-- a caption plate from the transcript at 0.94 − d, none on a muted clip"
make_scene caption-False
make_scene caption-True
# 360 px high: font round(360 × 0.048) = 17, d = (1.25 + 2 × 0.35) × 17 / 2 / 360; the plate reaches
# 1.25 / 2 + 0.35 font sizes above its centre, so 14 px above the centre is plate above the letters.
plate_y=$(python3 -c 'd = (1.25 + 0.7) * 17 / 2 / 360; print(0.94 - d - 14 / 360)')
above_y=$(python3 -c 'd = (1.25 + 0.7) * 17 / 2 / 360; print(0.94 - 2 * d - 8 / 360)')
start_editor rec-caption-False
plate_dark() {
  shot caption && find_picture caption top || return 1
  read -r _ g _ <<<"$(colour_at caption 0.5 "$plate_y")"
  ((g < 90))
}
wait_for plate_dark 300 || fail "no caption plate at 0.94 − d: $(colour_at caption 0.5 "$plate_y")"
near "$(colour_at caption 0.5 "$above_y")" green || fail "the plate reaches above its place: $(colour_at caption 0.5 "$above_y")"
near "$(colour_at caption 0.1 "$plate_y")" green || fail "the plate is wider than its line: $(colour_at caption 0.1 "$plate_y")"
stop_editor
start_editor rec-caption-True
wait_colour muted top 0.5 0.5 green || fail "no picture for the muted clip"
near "$(colour_at muted 0.5 "$plate_y")" green || fail "a muted clip shows a caption: $(colour_at muted 0.5 "$plate_y")"
# Unmuted in the Sound panel, the clip's words are heard again: the caption comes back.
clip_name=$(atspi dump 2>/dev/null | sed -n "s/^'toggle button' '\(Recording [^']*\)'.*/\1/p" | head -1)
click_control "toggle button" "$clip_name"
click_control "check box" "Mute clip"
wait_for plate_dark 300 || fail "unmuting the clip did not bring its caption back: $(colour_at caption 0.5 "$plate_y")"
stop_editor

echo "-- a zoom's area dragged on the stage and nudged with the arrow keys: drawn over the unzoomed picture, saved in the zoom, one undo step each"
make_recording rec-area no "" \
  '{"zooms": [{"id": "z", "startMs": 0, "holdMs": 0, "releaseMs": 6000, "endMs": 6000, "scale": 2, "cx": 0.5, "cy": 0.5}], "zoomEnabled": True}'
start_editor rec-area
zoom_cx() { edits_say rec-area 'round(edits["zooms"][0]["cx"], 3) if edits.get("zooms") else None'; }
near_cx() { python3 -c "import sys; sys.exit(0 if abs(float('$(zoom_cx)') - $1) <= 0.005 else 1)" 2>/dev/null; }
click_control "toggle button" "Zoom 2× 0:00.0–0:06.0"
click_control "push button" "Edit zoom area"
# The positioning note takes room from the stage: the shots are cut again, and the picture's place is
# read from the area's outline (in the accent colour), which at 2× is the picture's middle half. Only the
# stage's side of the shot is read: the panel column beside it draws its controls in the accent too.
stage_height=
outline() {
  local box
  box=$(convert "$out/$1.png" -gravity West -crop 75%x100%+0+0 +repage \
    -fuzz 20% -fill "#ff00ff" -opaque "#007aff" -fuzz 0 -fill black +opaque "#ff00ff" \
    -fill white -opaque "#ff00ff" -format "%@" info:) && [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] &&
    ((BASH_REMATCH[1] > 40)) && read -r ow oh ox oy <<<"${BASH_REMATCH[*]:1}"
}
wait_for 'shot area1 && outline area1' 300 || fail "no zoom area outline on the stage"
rect="$((ox - ow / 2)) $((oy - oh / 2)) $((2 * ow)) $((2 * oh))"
area_rect=$rect
# Outside the area the picture is dimmed (the field no longer the field); inside it is the field.
dimmed() { read -r _ g _ <<<"$(colour_at "$1" "$2" "$3")" && ((g < 130)); }
near "$(colour_at area1 0.3 0.6)" green && dimmed area1 0.2 0.6 && dimmed area1 0.5 0.9 ||
  fail "no zoom area over the unzoomed picture: inside $(colour_at area1 0.3 0.6), outside $(colour_at area1 0.2 0.6)"
# A drag of a tenth of the picture's width to the right moves the centre to 0.6.
read -r px py pw ph <<<"$area_rect"
eval "$(xdotool getwindowgeometry --shell "$studio_id")"
from_x=$((X + px + pw / 2)) from_y=$((Y + py + ph / 2))
move_pointer "$from_x" "$from_y" && xdotool mousedown 1
for step in 1 2 3 4 5 6; do move_pointer $((from_x + step * pw / 60)) "$from_y"; done
xdotool mouseup 1
wait_for 'near_cx 0.6' 300 ||
  fail "the dragged area was not saved in the zoom: cx $(zoom_cx)"
wait_for 'shot area2 && near "$(colour_at area2 0.8 0.6)" green && dimmed area2 0.3 0.6 && dimmed area2 0.9 0.6' 300 ||
  fail "the area did not follow the drag: $(colour_at area2 0.8 0.6) inside, $(colour_at area2 0.3 0.6) left of it"
# The arrow keys nudge it: Shift+Right and Shift+Up held together, 10 px each, one undo step.
dragged=$(zoom_cx)
xdotool keydown shift keydown Right keydown Up keyup Right keyup Up keyup shift
nudged=$(python3 -c "print($dragged + 10 / $pw)")
wait_for "near_cx $nudged" 300 || fail "Shift+Right did not nudge the area 10 px: cx $(zoom_cx), not $nudged"
keys Escape
wait_for 'atspi center "push button" "Edit zoom area" >/dev/null' 100 || fail "Esc did not end the positioning"
click_control "push button" Undo
wait_for "near_cx $dragged" 300 || fail "one undo did not take the nudges back: cx $(zoom_cx)"
click_control "push button" Undo
wait_for 'near_cx 0.5' 300 || fail "one undo did not take the whole drag back: cx $(zoom_cx)"
stop_editor

echo "-- the pen: P picks it up, a drag on the stage draws a pen mark there, one undo step; Esc puts it down"
make_recording rec-pen no "" '{}'
start_editor rec-pen
wait_for 'shot pen0 && find_picture pen0 top' 100 || fail "no picture for the pen"
pen_rect=$rect
pen_hint() { [[ $(atspi text) == *"Draw freehand, for what is not a box"* ]]; }
focus_stage
keys p
wait_for pen_hint 100 || fail "P did not pick up the pen: no hint on the stage"
# A stroke from a quarter to three quarters of the picture's width, at two thirds of its height, clear
# of the counter's bar.
read -r px py pw ph <<<"$pen_rect"
eval "$(xdotool getwindowgeometry --shell "$studio_id")"
from_x=$((X + px + pw / 4)) to_x=$((X + px + pw * 3 / 4)) row=$((Y + py + ph * 2 / 3))
move_pointer "$from_x" "$row" && xdotool mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do move_pointer $((from_x + (to_x - from_x) * step / 10)) "$row"; done
xdotool mouseup 1
pen_mark() {
  edits_say rec-pen '" ".join("%s %d %.2f %.2f %.2f" % (m["kind"], len(m.get("points", [])), m["x"], m["width"], m["y"]) for m in edits.get("annotations", []))'
}
# Saved as drawn: one pen mark with its points, its box half the width, about two thirds down (the
# window's position as the window manager gives it may leave out its title bar).
wait_for '[[ $(pen_mark) =~ ^pen\ ([0-9]+)\ 0\.2[45]\ 0\.(49|50|51)\ 0\.(6[0-9]|7[0-5])$ ]] && ((BASH_REMATCH[1] > 2))' 300 ||
  fail "the drag did not add one pen mark along it: $(pen_mark)"
keys Escape
wait_for '! pen_hint' 100 || fail "Esc did not put the pen down"
# The mark shows on the stage in its red across the picture's middle, on the line drawn.
# Whether the shot named $1 has the marks' red in the picture's middle column, near $2/$3 of its height.
red_on_line() {
  shot "$1" && find_picture "$1" top || return 1
  read -r px py pw ph <<<"$rect"
  convert "$out/$1.png" -crop "1x$((ph / 10))+$((px + pw / 2))+$((py + ph * $2 / $3 - ph / 20))" +repage -depth 8 rgb:- |
    python3 -c 'import sys; d = sys.stdin.buffer.read(); sys.exit(0 if any(d[i] > 180 and d[i + 1] < 110 for i in range(0, len(d), 3)) else 1)'
}
wait_for 'red_on_line pen 2 3' 100 || fail "no red line on the stage where the pen was drawn"
click_control "push button" Undo
wait_for '[[ -z $(pen_mark) ]]' 300 || fail "one undo did not take the line back: $(pen_mark)"

echo "-- the other marks' letters: R picks up the box and a drag draws one, N swaps it for the step and a press places step 1, V puts it down"
held_hint() { [[ $(atspi text) == *"$1"* ]]; }
focus_stage
keys r
wait_for 'held_hint "Drag to draw a box"' 100 || fail "R did not pick up the box: no hint on the stage"
read -r px py pw ph <<<"$pen_rect"
eval "$(xdotool getwindowgeometry --shell "$studio_id")"
move_pointer $((X + px + pw / 4)) $((Y + py + ph / 2)) && xdotool mousedown 1
for step in 1 2 3 4 5; do move_pointer $((X + px + pw / 4 + pw * step / 10)) $((Y + py + ph / 2 + ph * step / 20)); done
xdotool mouseup 1
marks() {
  edits_say rec-pen '" ".join("%s %.2f %.2f %.2f %.2f" % (m["kind"], m["x"], m["y"], m["width"], m["height"]) for m in edits.get("annotations", []))'
}
# A box from a quarter across to three quarters, from half down to three quarters down (give or take
# the title bar the window manager may leave out of the window's position).
box_drawn='^box 0\.2[456] 0\.[456][0-9] 0\.(49|50|51) 0\.2[3-7]'
wait_for '[[ $(marks) =~ $box_drawn$ ]]' 300 || fail "the drag with the box tool did not add one box along it: $(marks)"
wait_for 'red_on_line box 1 2' 100 || fail "no red box edge on the stage where the box was drawn"
keys n
wait_for 'held_hint "Press to place step 1"' 100 || fail "N did not swap the box for the step tool: no hint on the stage"
move_pointer $((X + px + pw / 2)) $((Y + py + ph / 3)) && xdotool click 1
wait_for '[[ $(marks) =~ $box_drawn\ step\ 0\.(49|50|51)\ 0\.[234][0-9]\ 0\.00\ 0\.00$ ]]' 300 ||
  fail "the press with the step tool did not place a step there: $(marks)"
keys v
wait_for '! held_hint "Press to place step"' 100 || fail "V did not put the step tool down"
click_control "push button" Undo
wait_for '[[ $(marks) =~ $box_drawn$ ]]' 300 || fail "one undo did not take the step back alone: $(marks)"
stop_editor

finish "video compose live"
