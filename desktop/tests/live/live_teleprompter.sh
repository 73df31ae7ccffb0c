#!/usr/bin/env bash
# The teleprompter as a person uses it: turned on from home, it opens; dragged about for two seconds,
# its last place is saved under the screen's name; moved again and the program ended by SIGTERM a
# moment later, that last place is still saved (the exit writes a frame waiting for its pause). Started
# again, it reopens there; a take plays its script and leaves it out of the video; moved and closed from
# its own button a moment later, that place is saved too.
set -uo pipefail
run=$1
binary=$2
helper=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'exec 8>&- 2>/dev/null; kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "live teleprompter"; }
source "$here/capture_session.sh"
SWITCH="toggle button,check box,switch,push button"
out=$shots

# A grey window of another program under everything this one opens: what a take shows where the
# teleprompter stands.
grey=909090
mkfifo "$home/helper-in"
"$helper" "Grey|$grey|0|0|1920|1080" <"$home/helper-in" >"$home/helper-ids" &
exec 8>"$home/helper-in"
wait_for '[[ -s $home/helper-ids ]]' || abort "the grey window did not open"

start_program
# The teleprompter's switch is among the recording's devices.
timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null
xdotool key ctrl+2
click_control "$SWITCH" "Teleprompter"
wait_for 'tp_id=$(window_with_role teleprompter) && is_viewable "$tp_id"' 300 || abort "the teleprompter did not open"

# The saved x of the teleprompter on the one screen Xvfb has ("screen"), once the store wrote it.
saved_x() { stored vestrolux_teleprompter_frames.screen.x; }
moved_to() { eval "$(xdotool getwindowgeometry --shell "$tp_id")"; echo "$X"; }

# Two seconds of moves, one every tenth of a second.
for step in $(seq 20); do
  timeout 5 xdotool windowmove "$tp_id" $((200 + step * 10)) 300
  sleep 0.1
done
wait_for '[[ $(moved_to) -ge 390 ]]' 100 || fail "the window did not follow the moves"
last=$(moved_to)
wait_for '[[ $(saved_x) == "$last" || $(saved_x) == "$last.0" ]]' 200 ||
  fail "the last place ($last) was not saved after the drag: $(saved_x)"
# One frame under the one screen's name, its members in their order, its size the window's.
eval "$(xdotool getwindowgeometry --shell "$tp_id")"
frames=$(stored vestrolux_teleprompter_frames)
python3 - "$frames" "$WIDTH" "$HEIGHT" <<'PY' || fail "the saved frames are not the window's frame under \"screen\": $frames"
import json, sys
frames = json.loads(sys.argv[1])
assert list(frames) == ["screen"], frames
frame = frames["screen"]
assert list(frame) == ["x", "y", "width", "height"], frame
assert (frame["y"], frame["width"], frame["height"]) == (300, int(sys.argv[2]), int(sys.argv[3])), frame
PY

# Moved, and the program told to end 100 ms later: the frame is written on the way out.
timeout 5 xdotool windowmove "$tp_id" 700 320
wait_for '[[ $(moved_to) -ge 690 ]]' 100 || fail "the window did not move again"
sleep 0.1
kill -TERM "$program"
wait_for '! kill -0 "$program" 2>/dev/null' 300 || fail "the program did not end on SIGTERM"
final=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["inline"]["vestrolux_teleprompter_frames"]["screen"]["x"])' "$store_index" 2>/dev/null)
[[ ${final%.0} -ge 690 ]] || fail "the frame moved 100 ms before SIGTERM was lost: $final"

# A script to read, stored while the program is away.
python3 - "$store_index" <<'PY'
import json, sys
index = json.load(open(sys.argv[1]))
index.setdefault("inline", {})["vestrolux_teleprompter_script"] = "\n".join(f"Line {n} of the script to read" for n in range(1, 200))
json.dump(index, open(sys.argv[1], "w"))
PY

# Started again and turned on, it opens where it was left.
start_program
timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null
xdotool key ctrl+2
click_control "$SWITCH" "Teleprompter"
wait_for 'tp_id=$(window_with_role teleprompter) && is_viewable "$tp_id"' 300 || abort "the teleprompter did not open again"
wait_for '[[ $(moved_to) == "${final%.0}" ]]' 50 || fail "the teleprompter reopened at x $(moved_to), not at its saved ${final%.0}"

# A take of the display: the script holds still until the take records, then scrolls; the video shows
# the grey window below the teleprompter, never the teleprompter itself.
eval "$(xdotool getwindowgeometry --shell "$tp_id")"
tx=$X ty=$Y tw=$WIDTH th=$HEIGHT
# The teleprompter's box of a screen picture, and whether two such boxes differ in any pixel.
box_of() { convert "$1" -crop "${tw}x${th}+${tx}+${ty}" +repage "$2"; }
differ() { [[ $(compare -metric AE "$1" "$2" null: 2>&1) != 0 ]]; }
spread() { convert "$1" -colorspace gray -format "%[fx:standard_deviation]" info: 2>/dev/null; }
# Two boxes half a second apart; the controls stay hidden with the pointer away.
scrolled() {
  snap tp-a && sleep 0.5 && snap tp-b
  box_of "$shots/tp-a.png" "$shots/box-a.png" && box_of "$shots/tp-b.png" "$shots/box-b.png"
  differ "$shots/box-a.png" "$shots/box-b.png"
}
xdotool mousemove 5 5
scrolled && fail "the script scrolled before the take"
timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null
click_control "$BUTTON" "Start Recording"
wait_for 'panel_id=$(window_with_role panel) && is_viewable "$panel_id"' 300 || abort "the take did not start"
xdotool mousemove 5 5
wait_for scrolled 100 || fail "the script did not play while the take recorded"
# The reading line's accent triangle stays at the left while the text moves past it: the most saturated
# pixel of the box's left strip is coloured, where the text and its ground are grey.
mark=$(convert "$shots/box-b.png" -crop "20x${th}+0+0" +repage -colorspace HSL -channel G -separate +channel \
  -format "%[fx:maxima]" info:)
python3 -c "import sys; sys.exit(0 if float(sys.argv[1] or 0) > 0.5 else 1)" "$mark" ||
  fail "the reading line's mark scrolled away with the text (saturation ${mark:-none} at the left)"
cp "$shots/box-b.png" "$shots/box-screen.png"
click_control "push button" "Stop"
take_file() { find "$XDG_DATA_HOME/com.vestrolux.desktop/media" -maxdepth 1 -name 'rec-*.mp4' -size +1k 2>/dev/null | head -1; }
wait_for 'file=$(take_file) && [[ -n $file ]]' 300 || abort "the take left no video"
wait_for 'ffmpeg -v error -y -sseof -1 -i "$file" -frames:v 1 "$shots/frame.png" 2>/dev/null' 100 || abort "no frame from $file"
# The video's box where the teleprompter stood: the grey window below it, not its lines.
frame_width=$(identify -format %w "$shots/frame.png")
((frame_width == 1920)) || abort "the take is ${frame_width} pixels wide, not the screen's 1920"
box_of "$shots/frame.png" "$shots/box-video.png"
video_grey=$(convert "$shots/box-video.png" -colorspace gray -format "%[fx:round(mean * 255)]" info:)
echo "teleprompter box: screen spread $(spread "$shots/box-screen.png"); video spread $(spread "$shots/box-video.png"), grey $video_grey"
python3 -c "import sys; s, v, g = (float(x or 0) for x in sys.argv[1:]); sys.exit(0 if s > 0.05 and v < 0.02 and abs(g - 0x90) <= 6 else 1)" \
  "$(spread "$shots/box-screen.png")" "$(spread "$shots/box-video.png")" "$video_grey" ||
  fail "the video does not show the grey window where the teleprompter stood (spread $(spread "$shots/box-video.png"), grey $video_grey)"

# Moved, and closed from its own button 100 ms later: the frame is written as the window goes.
eval "$(xdotool getwindowgeometry --shell "$tp_id")"
xdotool mousemove $((X + 40)) $((Y + 40))
wait_for 'button=$(atspi center "push button" "Close teleprompter")' || abort "no Close teleprompter button"
read -r bx by <<<"$button"
timeout 5 xdotool windowmove "$tp_id" $((X + 100)) "$Y"
wait_for '[[ $(moved_to) -ge $((X + 90)) ]]' 100 || fail "the window did not move before closing"
placed=$(moved_to)
sleep 0.1
xdotool mousemove $((bx + placed - X)) "$by" click 1
wait_for '! window_with_role teleprompter >/dev/null' 100 || fail "the teleprompter did not close from its button"
wait_for '[[ $(saved_x) == "$placed" || $(saved_x) == "$placed.0" ]]' 100 ||
  fail "the frame moved 100 ms before closing was lost: $(saved_x), not $placed"
finish "live teleprompter"
