#!/usr/bin/env bash
# The overlays in the running program, on Xvfb with openbox and xcompmgr, against ImageMagick's grab of
# the screen: our own windows show to other programs but not in our screenshots (main windows as asked);
# the area picker dims the screen and saves a dragged area; the window picker outlines the window under
# the pointer and saves it on a click; the outline follows its window.
set -uo pipefail
host=$1
helper=$2
source "$(dirname "$0")/../x11_session.sh"
source "$(dirname "$0")/../../../tests/support/window_manager.sh"
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
test_name=overlays
source "$(dirname "$0")/overlay_session.sh"

# An area picker over the display: other programs see it, our screenshot shows the green window below.
answer=$(call region_open '{"displays":[[1,0,0,1920,1080]],"flow":"shot"}')
[[ $answer == 'answer region_open null' ]] || fail "region_open: $answer"
wait_for 'id=$(window_with_role region-1) && is_viewable "$id"' || fail "the area picker did not show"
wait_for '[[ $(screen_at 700 700) != 00ff00 ]]' 50 || fail "the area picker does not show in import"
xprop -id "$(window_with_role region-1)" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN \
  || fail "the area picker does not cover its monitor: $(xprop -id "$(window_with_role region-1)" _NET_WM_STATE)"
answer=$(call capture_screenshot '{"target":{"kind":"display","id":1},"name":"over.png"}')
[[ $answer == 'answer capture_screenshot {"name":"over.png","width":1920,"height":1080}' ]] || fail "screenshot: $answer"
[[ $(colour_at "$media/over.png" 700 700) == 00ff00 ]] || fail "the area picker shows in our screenshot"
call region_close_all '{"except":null}' >/dev/null
wait_for '! window_with_role region-1 >/dev/null' || fail "region_close_all left the area picker"

# The home window over the green one: left out unless the screenshot asks for our own windows.
home_id=$(window_with_role home)
xdotool windowmove "$home_id" 500 400
wait_for '[[ $(screen_at 700 700) != 00ff00 ]]' 50 || fail "the home window did not come over the green one"
shown=$(screen_at 700 700)
call capture_screenshot '{"target":{"kind":"display","id":1},"name":"without.png"}' >/dev/null
[[ $(colour_at "$media/without.png" 700 700) == 00ff00 ]] || fail "the home window shows without includeOwnWindows"
call capture_screenshot '{"target":{"kind":"display","id":1,"includeOwnWindows":true},"name":"with.png"}' >/dev/null
[[ $(colour_at "$media/with.png" 700 700) == "$shown" ]] || fail "the home window is missing with includeOwnWindows"
[[ $(screen_at 700 700) == "$shown" ]] || fail "the home window did not come back after the screenshot"

# Where the helper's window lies, as the program lists it (logical pixels of display 1).
solid=$(awk '$1 == "Solid" {print $2}' "$home/helper-ids")
frame_of() {
  call capture_target_info "{\"kind\":\"window\",\"id\":$1}" |
    python3 -c 'import json,sys; f=json.loads(sys.stdin.read().split(" ",2)[2])["frame"]; print(int(f["x"]),int(f["y"]),int(f["width"]),int(f["height"]))'
}
shots() { ls "$media" | grep -c '^shot-.*\.png$'; }
newest_shot() { ls -t "$media"/shot-*.png | head -1; }
xdotool windowmove "$home_id" 1300 100

# The area picker: see-through and dimmed; a drag and Enter save that area undimmed and close it.
call region_open '{"displays":[[1,0,0,1920,1080]],"flow":"shot"}' >/dev/null
wait_for 'id=$(window_with_role region-1) && is_viewable "$id"' || fail "the area picker did not show again"
dimmed() { local c; c=$(screen_at 700 700); ((16#${c:0:2} < 0x20 && 16#${c:2:2} > 0x50 && 16#${c:2:2} < 0xa0)); }
wait_for dimmed 50 || fail "the green window is not seen dimmed through the area picker: $(screen_at 700 700)"
before=$(shots)
xdotool mousemove 400 400 mousedown 1 mousemove 600 500 mousemove 800 600 mouseup 1
# The selection's corner handle shows that the drag reached the page.
wait_for '[[ $(screen_at 402 402) == ffffff ]]' 50 || fail "the selection is not drawn: $(screen_at 402 402)"
# What a person sees: the selected area clear, the rest still dimmed.
wait_for '[[ $(screen_at 600 500) == 00ff00 ]]' 50 || fail "the selected area is not clear in import: $(screen_at 600 500)"
dimmed || fail "the screen around the selection is not dimmed: $(screen_at 700 700)"
xdotool key Return
wait_for '(($(shots) > before))' || fail "Enter saved no screenshot"
shot=$(newest_shot)
[[ $(identify -format '%wx%h' "$shot" 2>/dev/null) == 400x200 ]] || fail "the area screenshot is $(identify -format '%wx%h' "$shot")"
[[ $(colour_at "$shot" 100 100) == 00ff00 ]] || fail "the area screenshot is dimmed: $(colour_at "$shot" 100 100)"
wait_for '! window_with_role region-1 >/dev/null' || fail "the area picker stayed after its screenshot"

call region_open '{"displays":[[1,0,0,1920,1080]],"flow":"shot"}' >/dev/null
wait_for 'id=$(window_with_role region-1) && is_viewable "$id"' || fail "the area picker did not show a third time"
xdotool mousemove 900 900 click 1 key Escape
wait_for '! window_with_role region-1 >/dev/null' || fail "Esc did not close the area picker"

# Asked for twice in a row, the area picker is there afterwards: the first one's delayed close takes
# that window only, not the one opened under the same label since.
call region_open '{"displays":[[1,0,0,1920,1080]],"flow":"shot"}' >/dev/null
wait_for 'first=$(window_with_role region-1) && is_viewable "$first"' || fail "the first area picker did not show"
call region_open '{"displays":[[1,0,0,1920,1080]],"flow":"shot"}' >/dev/null
wait_for '! timeout 5 xwininfo -id "$first" >/dev/null 2>&1' || fail "the first area picker was not closed"
wait_for 'id=$(window_with_role region-1) && is_viewable "$id"' 50 || fail "no area picker after two in a row"
# It takes the keyboard when it opens: Esc at once closes it, and home stays as it was.
wait_for '[[ $(xdotool getwindowfocus 2>/dev/null) == "$(window_with_role region-1)" ]]' \
  || fail "the area picker does not have the keyboard: focus on $(xdotool getwindowfocus 2>/dev/null)"
xdotool key Escape
wait_for '! window_with_role region-1 >/dev/null' || fail "Esc right after opening did not close the area picker"
is_viewable "$home_id" || fail "Esc right after opening the area picker hid home"

# The window picker outlines the window under the pointer; a click saves that window.
read -r fx fy fw fh <<<"$(frame_of "$solid")"
call picker_open '{"displays":[[1,0,0,1920,1080]],"captureKind":"screenshot","focusDisplayId":1}' >/dev/null
wait_for 'id=$(window_with_role picker-1) && is_viewable "$id"' || fail "the window picker did not show"
xdotool mousemove 700 650
outlined() { local c; c=$(screen_at $((fx + 1)) $((fy + fh / 2))); ((16#${c:4:2} > 0xc0 && 16#${c:0:2} < 0x40)); }
wait_for outlined 50 || fail "the window under the pointer is not outlined: $(screen_at $((fx + 1)) $((fy + fh / 2)))"
before=$(shots)
xdotool click 1
wait_for '(($(shots) > before))' || fail "the click saved no screenshot"
[[ $(identify -format '%wx%h' "$(newest_shot)") == "${fw}x${fh}" ]] || fail "the window screenshot is $(identify -format '%wx%h' "$(newest_shot)"), not ${fw}x${fh}"
wait_for '! window_with_role picker-1 >/dev/null' || fail "the window picker stayed after the click"

# The outline follows its window, hides while another covers it, and closes when it goes. The window is
# brought to the front first: the outline shows only while no ordinary window lies above it.
xdotool windowactivate --sync "$solid"
call window_open "{\"kind\":\"outline\",\"query\":\"kind=window&id=$solid&state=recording&label=Solid&x=$fx&y=$fy&w=$fw&h=$fh\"}" >/dev/null
wait_for 'id=$(window_with_role outline) && is_viewable "$id"' || fail "the outline did not show"
place_of() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'; }
xdotool windowmove "$solid" 200 150
wait_for 'read -r nx ny _ _ <<<"$(frame_of "$solid")"; [[ $(place_of "$(window_with_role outline)") == "$nx $ny" ]]' 100 \
  || fail "the outline did not follow its window: $(place_of "$(window_with_role outline)") for $(frame_of "$solid")"
mkfifo "$home/cover-in"
"$helper" 'Cover|0000ff|100|100|1200|900' <"$home/cover-in" >"$home/cover-ids" 7>&- 8>&- &
exec 6>"$home/cover-in"
wait_for '! is_viewable "$(window_with_role outline)"' 100 || fail "the outline stayed while its window was covered"
exec 6>&-
wait_for 'is_viewable "$(window_with_role outline)"' 100 || fail "the outline did not come back when its window did"
exec 8>&-
wait_for '! window_with_role outline >/dev/null' 100 || fail "the outline stayed after its window went"

exec 7>&-
wait $program || fail "the program did not end cleanly"
finish "overlays live"
