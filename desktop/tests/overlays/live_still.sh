#!/usr/bin/env bash
# The area picker on a desktop without a compositing manager, where a see-through window shows black
# wherever its page is clear: the picker shows a still of its display under the dim, so the screen
# below (a solid green window) still shows, dimmed, in ImageMagick's grab.
set -uo pipefail
host=$1
helper=$2
source "$(dirname "$0")/../x11_session.sh"
source "$(dirname "$0")/../../../tests/support/window_manager.sh"
test_name="overlay still"
no_compositor=1
source "$(dirname "$0")/overlay_session.sh"
# The colour of one pixel of the screen as red green blue, 0 to 255.
screen_at() {
  import -window root "$home/screen.png" &&
    convert "$home/screen.png" -crop "1x1+$1+$2" +repage -depth 8 -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}
dimmed_green() {
  local red green blue
  read -r red green blue <<<"$(screen_at 700 700)"
  ((green > 60 && green < 200 && red < 40 && blue < 40))
}

echo 'region_open {"displays":[[1,0,0,1920,1080]],"flow":"shot"}' >&7
wait_for 'id=$(window_with_role region-1) && is_viewable "$id"' || fail "the area picker did not show"
wait_for dimmed_green 100 || fail "the area picker does not show the screen below, dimmed: $(screen_at 700 700)"
# (The green window covers 300..1100 × 300..800.) A selection shows the still clear inside and dim around it; dragged again elsewhere, the first place
# is dim once more: the picker's painting must not leave an earlier, clearer frame behind.
clear_green() {
  local red green blue
  read -r red green blue <<<"$(screen_at "$1" "$2")"
  ((green > 230 && red < 30 && blue < 30))
}
xdotool mousemove 600 600 mousedown 1 mousemove 700 700 mousemove 800 750 mouseup 1
wait_for 'clear_green 700 700' 100 || fail "the selected area is not clear: $(screen_at 700 700)"
xdotool mousemove 350 350 mousedown 1 mousemove 450 420 mousemove 550 500 mouseup 1
wait_for 'clear_green 450 420' 100 || fail "the second selection is not clear: $(screen_at 450 420)"
wait_for dimmed_green 100 || fail "the first selection's place stays clear after a new drag: $(screen_at 700 700)"
finish "overlay still"
