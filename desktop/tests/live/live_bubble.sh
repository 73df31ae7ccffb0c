#!/usr/bin/env bash
# The camera bubble with WebKit's mock camera: with the camera on and home set to record, the bubble
# opens beside home; a screen take leaves the camera track `<id>.cam.mp4`, H.264 at the camera's size,
# covering the take and its last second. The take's record keeps the track's size; moved by the person,
# the bubble's place is kept and it reopens there; its own "Turn off" closes it.
set -uo pipefail
run=$1
binary=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "live bubble"; }
source "$here/capture_session.sh"
export VX_LIVE_PRODUCT_PAGES=1
out=$shots

mkdir -p "$(dirname "$store_index")"
echo '{"inline":{"vestrolux_capture_prefs":{"camera":{"on":true},"kind":"recording","cameraQuality":"sd"}},"spilled":{}}' \
  >"$store_index"
start_program
wait_for 'bubble_id=$(window_with_role bubble) && is_viewable "$bubble_id"' 300 || abort "the bubble did not open"
snap bubble

# Moved as a drag through the window manager moves it: the page hears nothing, the program keeps the
# place once the bubble has rested.
where() { eval "$(xdotool getwindowgeometry --shell "$1")"; echo "$X $Y"; }
saved_place() { echo "$(stored vestrolux_camera_bubble.x) $(stored vestrolux_camera_bubble.y)" | sed 's/\.0\b//g'; }
for step in $(seq 10); do
  timeout 5 xdotool windowmove "$bubble_id" $((200 + step * 10)) 240
  sleep 0.1
done
wait_for '[[ $(where "$bubble_id") == "300 "* ]]' 100 || fail "the bubble did not follow the moves"
placed=$(where "$bubble_id")
wait_for '[[ $(saved_place) == "$placed" ]]' 200 || fail "the bubble's place ($placed) was not kept: $(saved_place)"

timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null
click_control "$BUTTON" "Start Recording"
wait_for 'panel_id=$(window_with_role panel) && is_viewable "$panel_id"' 300 || abort "the recording panel did not open"
recording_since=$SECONDS
wait_for '((SECONDS - recording_since >= 4))'
snap recording
click_control "push button" "Stop"
track() { find "$home" -name '*.cam.mp4' -size +1k 2>/dev/null | head -1; }
wait_for 'file=$(track) && [[ -n $file ]]' 300 || abort "no camera track was written"
wait_for 'in_log "capture: "' 10
codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 "$file")
[[ $codec == h264,* ]] || fail "the camera track is not H.264: $codec"
echo "camera track: $file ($codec)"
# The mock camera's picture moves and is coloured: a frame of the track is not one flat colour.
ffmpeg -v error -y -ss 1 -i "$file" -frames:v 1 "$shots/track.png"
spread=$(convert "$shots/track.png" -colorspace gray -format "%[fx:standard_deviation]" info: 2>/dev/null)
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 0.02 else 1)" "${spread:-0}" ||
  fail "the camera track's picture is flat (deviation ${spread:-none})"

# The take's record: the panel's camera answer names the track's size.
record() { python3 - "$store_index" "$1" <<'PY'
import json, sys
records = json.load(open(sys.argv[1])).get("inline", {}).get("vestrolux_recordings", [])
print(records[0].get(sys.argv[2], "") if records else "")
PY
}
wait_for '[[ $(record hasWebcam) == True ]]' 300 || fail "the take's record has no camera: $(record webcamError)"
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$file")
[[ "$(record webcamWidth),$(record webcamHeight)" == "$size" ]] ||
  fail "the camera answer's size $(record webcamWidth)x$(record webcamHeight) is not the track's $size"
# The track covers the take and its last second: where it starts on the take's clock plus its length
# ends there. The camera films at 480p, where the mock camera keeps close to its 30 pictures a second
# (at 1080p it gives 10, a tenth of a second a picture). The bubble ends its track a second after the
# stop the core announces, not when the panel asks for it once the take's file is saved, and its key
# frames keep the file's decode times from running ahead of its pictures (which players read as a track
# starting late and running long). The core reads the stop's moment once, so the running time it
# announces and the length it saves end at the same instant. Alone or three and four takes at once beside
# a load of 20 to 70, nearly every run landed within 25 ms of that end; the check allows the 100 ms the
# take's record promises, and the printed line says how far the end landed.
track_s=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
# Its first picture shows at its start: decode times ahead of the pictures would move it later.
start_s=$(ffprobe -v error -show_entries format=start_time -of csv=p=0 "$file")
python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1] or 1)) < 0.001 else 1)" "$start_s" ||
  fail "the camera track's first picture shows at ${start_s}s, not at its start"
rate=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames,time_base -of csv=p=0 "$file")
offset_ms=$(record webcamOffsetMs)
take_ms=$(record durationMs)
echo "camera answer: offset ${offset_ms:-0} ms, track ${track_s}s (time base, pictures: $rate), take ${take_ms} ms, end off by $(python3 -c "import sys; print(round(float(sys.argv[1] or 0) + float(sys.argv[2]) * 1000 - float(sys.argv[3]) - 1000))" "${offset_ms:-0}" "$track_s" "$take_ms") ms"
python3 -c "import sys; o, t, d = (float(v or 0) for v in sys.argv[1:]); sys.exit(0 if abs(o + t * 1000 - d - 1000) <= 100 else 1)" \
  "${offset_ms:-0}" "$track_s" "$take_ms" ||
  fail "offset ${offset_ms:-0} ms + track ${track_s}s does not end a second after the take's ${take_ms} ms"

# Ended and started again: the bubble opens where it was left.
kill -TERM "$program"
wait_for '! kill -0 "$program" 2>/dev/null' 300 || abort "the program did not end on SIGTERM"
kept=$(saved_place)
start_program
wait_for 'bubble_id=$(window_with_role bubble) && is_viewable "$bubble_id"' 300 || abort "the bubble did not open again"
[[ $(where "$bubble_id") == "$kept" ]] || fail "the bubble reopened at $(where "$bubble_id"), not at its kept place $kept"

# Turned off from its own button: the preference is stored off and the page closes its window.
click_control "push button" "Turn off"
wait_for '[[ $(stored vestrolux_capture_prefs.camera.on) == false ]]' 100 ||
  fail "the camera is still on in the preferences: $(stored vestrolux_capture_prefs.camera)"
wait_for '! window_with_role bubble >/dev/null' 100 || fail "the bubble stayed open with the camera off"
finish "live bubble"
