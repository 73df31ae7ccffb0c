#!/usr/bin/env bash
# Live ink in the running program on Xvfb with openbox, and xcompmgr unless no_compositor=1: a take of
# the display opens a see-through drawing layer that lets clicks through to a grey window below until
# the pen shortcut is held; a drag then draws on screen, is kept as the take's first mark and never
# reaches the window below nor the video. A release the key grab never saw is caught by the watchdog;
# the tray's pen item arms until Esc; pausing closes the layer, resuming opens it again. Without a
# compositing manager no layer opens.
set -uo pipefail
host=$1
helper=$2
vx=$3
watcher_script=$4
source "$(dirname "$0")/../x11_session.sh"
source "$(dirname "$0")/../../../tests/support/window_manager.sh"
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
test_name=ink_live${no_compositor:+_no_compositor}
grey=909090

# The pen's colour and size, stored before the program starts (a session's exit writes the store).
printf '{"vestrolux_capture_prefs":{"liveInk":{"color":"#00ff00","size":5}}}' >"$home/prefs"
printf 'store_set --body %s\n' "$home/prefs" | "$vx" --session >/dev/null || fail "the preferences were not stored"

# The tray's stand-in watcher, there before the program registers its icon.
watcher_call() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method "org.vestrolux.FakeWatcher.$1" "${@:2}"
}
/usr/bin/python3 "$watcher_script" "$home/watcher-ready" &
watcher=$!
wait_for '[[ -e $home/watcher-ready ]]' || fail "the stand-in tray watcher did not start"

helper_window="Grey|$grey|250|250|900|500"
source "$(dirname "$0")/../overlays/overlay_session.sh"
trap 'for pid in ${xev_pid:-} ${keys_pid:-} $watcher; do kill "$pid" 2>/dev/null; done; cleanup' EXIT
wait_for 'item=$(watcher_call Items | grep -o "org.kde.StatusNotifierItem-[0-9-]*")' || fail "no tray icon"
# The check mark of the tray's pen item: 1 or 0.
pen_mark() {
  watcher_call Show "'$item'" | /usr/bin/python3 -c 'import ast,json,sys
menu = json.loads(ast.literal_eval(sys.stdin.read())[0])
print([e.get("toggle-state") for e in menu["layout"]["entries"] if e.get("label") == "Draw with Pen"][0])'
}
grey_id=$(awk '$1 == "Grey" {print $2}' "$home/helper-ids")
xdotool windowminimize "$(window_with_role home)"
step "the program runs over the grey window"

# The window under the pointer at 700,500, as X finds it for input: the layer takes it only while armed.
under() { xdotool mousemove 700 500 >/dev/null && xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p'; }
take() { call recording_start "{\"request\":{\"id\":\"$1\",\"target\":{\"kind\":\"display\",\"id\":1},\"fps\":30,\"telemetry\":true}}"; }

if [[ -n ${no_compositor:-} ]]; then
  take bare >/dev/null
  wait_for 'in_log "ink: the screen has no compositing manager, so no drawing layer"' \
    || fail "no warning without a compositing manager"
  window_with_role ink-0 >/dev/null && fail "a drawing layer opened without a compositing manager"
  [[ $(screen_at 700 500) == "$grey" ]] || fail "the screen is not what lies on it: $(screen_at 700 500)"
  call recording_pause >/dev/null
  call recording_resume >/dev/null
  call recording_stop >/dev/null
  (($(grep -c "no compositing manager" "$log") == 1)) || fail "the warning was not given once for the take, resumed too"
  finish "$test_name"
  exit 0
fi

# Clicks and keys that reach the grey window, as xev on it sees them.
xev -id "$grey_id" -event button >"$home/clicks" 2>/dev/null &
xev_pid=$!
clicks() { grep -c '^ButtonPress' "$home/clicks"; }
xev -id "$grey_id" -event keyboard >"$home/keys" 2>/dev/null &
keys_pid=$!
# Presses of the letter a (A with Shift held) that reached the grey window rather than a key grab.
a_keys() { grep -cE 'keysym 0x(41|61),' "$home/keys"; }
wait_for 'xdotool mousemove 700 500 click 1; ((($(clicks)) > 0))' 100 || fail "xev sees no click on the grey window"
below=$(under)

answer=$(take drawn)
[[ $answer == 'answer recording_start '* ]] || fail "the take did not start: $answer"
wait_for 'id=$(window_with_role ink-0) && is_viewable "$id"' || fail "no drawing layer over the display"
geometry=$(xwininfo -id "$(window_with_role ink-0)" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[[ $geometry == 1920x1080 ]] || fail "the layer does not cover the display: $geometry"
before=$(clicks)
xdotool mousemove 700 500 click 1
wait_for '(($(clicks) > before))' 100 || fail "an unarmed layer kept a click from the window below"
# What a window under the pointer is, for a failure to name: its role, or its name, and whose frame it is.
what_is() {
  local id=$1
  echo "$id $(timeout 5 xprop -id "$id" WM_WINDOW_ROLE WM_NAME _NET_FRAME_EXTENTS 2>/dev/null | tr '\n' ' ')" \
    "$(timeout 5 xwininfo -id "$id" -children 2>/dev/null | grep -E 'Parent window id|child' | tr '\n' ' ')"
}
[[ $(under) == "$below" ]] || fail "the window under the pointer is $(what_is "$(under)"), not the grey one's $below"
step "unarmed, clicks pass"

xdotool keydown ctrl+shift+a
wait_for '[[ $(under) != "$below" ]]' 100 || fail "holding the pen shortcut did not arm the layer"
before=$(clicks)
xdotool mousemove 300 300 mousedown 1 mousemove 400 330 mousemove 500 360 mousemove 600 400 mouseup 1
wait_for '[[ $(screen_at 400 330) == 00ff00 ]]' 50 || fail "the stroke is not on screen: $(screen_at 400 330)"
(($(clicks) == before)) || fail "the drag reached the grey window"
xdotool keyup a
wait_for '[[ $(under) == "$below" ]]' 100 || fail "releasing the shortcut did not let the mouse through"
xdotool keyup ctrl shift
step "armed, a drag draws and stays off the window below"

# The release the grab never sees: the modifiers come up with the letter still held.
xdotool keydown ctrl+shift+a
wait_for '[[ $(under) != "$below" ]]' 100 || fail "the second hold did not arm the layer"
xdotool keyup ctrl shift
wait_for 'in_log "ink: the held key'"'"'s release was missed; letting the mouse go"' 100 || fail "no watchdog line"
wait_for '[[ $(under) == "$below" ]]' 100 || fail "the watchdog did not let the mouse through"
xdotool keyup a
step "the watchdog disarms"

watcher_call Click "'$item'" "'Draw with Pen'" | grep -q true || fail "no tray item Draw with Pen"
wait_for '[[ $(under) != "$below" ]]' 100 || fail "the tray's pen item did not arm the layer"
wait_for '[[ $(pen_mark) == 1 ]]' 100 || fail "the tray's pen item has no check mark"
# Esc is grabbed beside the arming, not before it returns: pressed until the grab has it.
wait_for 'xdotool key Escape; [[ $(under) == "$below" ]]' 100 || fail "Esc did not let the mouse through"
wait_for '[[ $(pen_mark) == 0 ]]' 100 || fail "Esc left the check mark"
step "the tray's pen item arms until Esc"

# The draw keys belong to the program only while the take records: with the grey window focused, the
# pen's combination is grabbed before it reaches it, and reaches it while the take is paused.
timeout 5 xdotool windowactivate --sync "$grey_id" 2>/dev/null || timeout 5 xdotool windowfocus --sync "$grey_id"
wait_for 'xdotool key a; (($(a_keys) > 0))' 100 || fail "xev sees no key on the grey window"
before=$(a_keys)
xdotool key ctrl+shift+a
wait_for '[[ $(under) == "$below" ]]' 100 || fail "the pen stayed armed after a press of its keys"
call recording_status >/dev/null
(($(a_keys) == before)) || fail "the pen's keys reached the window below while the take recorded"
call recording_pause >/dev/null
wait_for '! window_with_role ink-0 >/dev/null' || fail "the layer stayed while paused"
wait_for 'xdotool key ctrl+shift+a; (($(a_keys) > before))' 100 || fail "the pen's keys stayed taken while paused"
call recording_resume >/dev/null
wait_for 'id=$(window_with_role ink-0) && is_viewable "$id"' || fail "no layer after resuming"
# The keys are taken again a moment after the layer shows: pressed until the pen arms.
wait_for 'xdotool keydown ctrl+shift+a; [[ $(under) != "$below" ]]' 100 || fail "the pen's keys did not arm after resuming"
xdotool keyup a
xdotool keyup ctrl shift
wait_for '[[ $(under) == "$below" ]]' 100 || fail "the pen stayed armed after resuming"
step "pause closes the layer and gives the draw keys back, resume takes both again"

answer=$(call @studio ink_stroke '{"stroke":{"tool":"pen","points":[[1,1]],"color":"#abc","thickness":0.01}}')
[[ $answer == 'failure ink_stroke only a drawing layer sends shapes' ]] || fail "from the studio: $answer"
# A tool no layer draws is refused while the arguments are read, before who sent it counts.
answer=$(call @studio ink_stroke '{"stroke":{"tool":"brush","points":[[1,1]],"color":"#abc","thickness":0.01}}')
[[ $answer == 'rejected ink_stroke invalid args `stroke` for command `ink_stroke`: unknown variant `brush`'* ]] ||
  fail "a brush from the studio: $answer"
call recording_stop >/dev/null
python3 - "$media/drawn.telemetry.json" <<'P' || fail "the mark: $(head -c 800 "$media/drawn.telemetry.json")"
import json, sys
side = json.load(open(sys.argv[1]))
mark = side["marks"][0]
assert sorted(mark) == ["color", "endMs", "points", "startMs", "thickness", "tool"], list(mark)
assert mark["tool"] == "pen" and mark["color"] == "#00ff00" and mark["thickness"] == 0.022, mark
assert mark["points"][0] == [300, 300] and mark["points"][-1] == [600, 400], mark["points"]
assert mark["startMs"] < mark["endMs"], mark
assert any(e.get("ink") for e in side["events"]), "no pointer event carries the ink flag"
print(mark["endMs"])
P
# Every frame of the video from the stroke's start until it has faded, over the box it was drawn in:
# the grey window, no pixel of the pen's green (what the encoder leaves of pure green stays far from grey).
green_frames() {
  local file=$1 from_ms=$2 to_ms=$3 box=$4
  ffmpeg -v error -ss "$(printf '%d.%03d' $((from_ms / 1000)) $((from_ms % 1000)))" -i "$file" \
    -t "$(printf '%d.%03d' $(((to_ms - from_ms) / 1000)) $(((to_ms - from_ms) % 1000)))" \
    -vf "crop=$box" -f rawvideo -pix_fmt rgb24 - 2>"$home/ffmpeg.err" | /usr/bin/python3 -c '
import sys, numpy
w, h = (int(v) for v in sys.argv[1].split(":")[:2])
data = numpy.frombuffer(sys.stdin.buffer.read(), dtype=numpy.uint8)
frames = data[: data.size // (w * h * 3) * w * h * 3].reshape(-1, h, w, 3).astype(int)
if len(frames) == 0:
    sys.exit("no frame decoded")
green = (frames[..., 1] > 180) & (frames[..., 0] < 90) & (frames[..., 2] < 90)
print(f"{int(green.any(axis=(1, 2)).sum())} of {len(frames)}")' "$box"
}
read -r start_ms end_ms < <(python3 -c 'import json,sys; m = json.load(open(sys.argv[1]))["marks"][0]; print(m["startMs"], m["endMs"])' "$media/drawn.telemetry.json")
seen=$(green_frames "$media/drawn.mp4" "$start_ms" $((end_ms + 3000)) 320:120:290:290) ||
  fail "the video did not decode: $(head -3 "$home/ffmpeg.err")"
[[ $seen == "0 of "* ]] || fail "the stroke was drawn into the video: green in $seen frames"
step "no frame of the video holds the stroke ($seen with green)"

# A take of an area: the layer still covers the display, the page draws only inside the recorded area,
# and the mark's points are relative to the area, clamped into it.
answer=$(call recording_start '{"request":{"id":"area","target":{"kind":"display","id":1,"region":{"x":200,"y":100,"width":800,"height":600}},"fps":30,"telemetry":true}}')
[[ $answer == 'answer recording_start '* ]] || fail "the area take did not start: $answer"
wait_for 'id=$(window_with_role ink-0) && is_viewable "$id"' || fail "no drawing layer over the area's display"
geometry=$(xwininfo -id "$(window_with_role ink-0)" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[[ $geometry == 1920x1080 ]] || fail "the area's layer does not cover the display: $geometry"
wait_for 'xdotool keydown ctrl+shift+a; [[ $(under) != "$below" ]]' 100 || fail "the pen did not arm over the area"
xdotool mousemove 100 400 mousedown 1 mousemove 200 400 mousemove 300 400 mousemove 500 400 mouseup 1
wait_for '[[ $(screen_at 400 400) == 00ff00 ]]' 50 || fail "the stroke is not on screen inside the area: $(screen_at 400 400)"
[[ $(screen_at 150 400) != 00ff00 ]] || fail "the stroke was drawn outside the recorded area"
xdotool keyup a
xdotool keyup ctrl shift
wait_for '[[ $(under) == "$below" ]]' 100 || fail "the pen stayed armed over the area"
call recording_stop >/dev/null
python3 - "$media/area.telemetry.json" <<'P' || fail "the area's mark: $(head -c 800 "$media/area.telemetry.json")"
import json, sys
mark = json.load(open(sys.argv[1]))["marks"][0]
assert mark["points"][0] == [0, 300] and mark["points"][-1] == [300, 300], mark["points"]
P
step "an area's layer draws inside the area and marks relative to it"
finish "$test_name"
