#!/usr/bin/env bash
# The area picker on a desktop without a compositing manager, where a see-through window shows black
# wherever its page is clear: the picker shows a still of its display under the dim, so the screen
# below (a solid green window) still shows, dimmed, in ImageMagick's grab.
set -uo pipefail
host=$1
helper=$2
source "$(dirname "$0")/../x11_session.sh"
source "$(dirname "$0")/../support/window_manager.sh"
cleanup() {
  exec 7>&- 2>/dev/null
  exec 8>&- 2>/dev/null
  kill -9 ${program:-} 2>/dev/null
  [[ -n ${wm_pid:-} ]] && kill "$wm_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
start_window_manager "$home" || { fail "openbox did not start"; finish "overlay still"; }

mkfifo "$home/helper-in"
"$helper" 'Solid|00ff00|300|300|800|500' <"$home/helper-in" >"$home/helper-ids" &
exec 8>"$home/helper-in"
wait_for '[[ -s $home/helper-ids ]]' || fail "the helper window did not open"

mkfifo "$home/in"
"$host" <"$home/in" >"$home/answers" 2>"$home/program.out" 8>&- &
program=$!
exec 7>"$home/in"
wait_for 'id=$(window_with_role home) && is_viewable "$id"' || { fail "the home window did not show"; finish "overlay still"; }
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
finish "overlay still"
