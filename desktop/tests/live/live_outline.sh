#!/usr/bin/env bash
# A display recording's outline on a desktop without a compositing manager, where a see-through window
# shows black wherever its page is clear: the outline is cut to its frame, so the screen inside it
# stays as it was and only the border is drawn over it.
set -uo pipefail
run=$1
binary=$2
helper=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'exec 7>&- 2>/dev/null; kill -9 ${program:-} ${wm_pid:-} ${solid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
no_compositor=1
source "$here/capture_session.sh"
# The colour of one pixel of a picture, as #RRGGBB.
pixel() { convert "$1" -crop "1x1+$2+$3" -alpha off -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -1; }

# A solid window under most of the screen: what the outline must leave visible.
mkfifo "$home/solid.in"
"$helper" 'Solid|3366cc|60|60|1800|960' <"$home/solid.in" >"$home/solid.id" &
solid=$!
exec 7>"$home/solid.in"
wait_for '[[ -s $home/solid.id ]]' || fail "the solid window did not open"

bash "$run" "$binary" >"$home/program.out" 2>&1 &
program=$!
wait_for 'id=$(window_with_role home) && is_viewable "$id"' || fail "no visible home window"
home_id=$(window_with_role home)
timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null
xdotool key ctrl+2
click_control "$BUTTON" "Start Recording"
wait_for 'outline_id=$(window_with_role outline) && is_viewable "$outline_id"' || fail "no outline around the recorded display"
wait_for 'panel_id=$(window_with_role panel) && is_viewable "$panel_id"' || fail "the recording panel did not open"
eval "$(xdotool getwindowgeometry --shell "$outline_id")"
[[ "$WIDTH x $HEIGHT" == "1920 x 1080" ]] || fail "the outline is $WIDTH x $HEIGHT, not the display's size"

# Once the page has drawn its border (in the recording red; its pulse darkens it on a desktop without
# compositing), the screen inside shows through: the solid window's colour where nothing else lies.
is_red() {
  local colour red green blue
  colour=$(pixel "$1" "$2" "$3")
  red=$((16#${colour:1:2})) green=$((16#${colour:3:2})) blue=$((16#${colour:5:2}))
  ((red >= 80 && green < 70 && blue < 70))
}
wait_for 'import -window root "$shots/outline.png" && is_red "$shots/outline.png" 1 540' \
  || fail "no red border at the display's left edge: $(pixel "$shots/outline.png" 1 540)"
eval "$(xdotool getwindowgeometry --shell "$home_id")"
home_box=(${X} ${Y} $((X + WIDTH)) $((Y + HEIGHT)))
for at in "300 300" "1600 200" "200 900" "1700 900" "960 100" "100 540" "1800 540"; do
  read -r x y <<<"$at"
  ((x >= home_box[0] && x < home_box[2] && y >= home_box[1] && y < home_box[3])) && continue
  colour=$(pixel "$shots/outline.png" "$x" "$y")
  [[ $colour == "#3366CC" ]] || fail "at $x,$y the screen inside the outline is $colour"
done
for at in "1918 540" "960 1" "960 1078" "0 200"; do
  read -r x y <<<"$at"
  is_red "$shots/outline.png" $x $y || fail "the border at $x,$y is $(pixel "$shots/outline.png" $x $y), not red"
done
finish "live outline"
