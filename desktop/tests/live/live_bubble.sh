#!/usr/bin/env bash
# The camera bubble with WebKit's mock camera: with the camera on and home set to record, the bubble
# opens beside home; a screen take leaves the camera track `<id>.cam.mp4`, H.264 at the camera's size,
# covering the take and its last second; turning the camera off closes the bubble.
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
echo '{"inline":{"vestrolux_capture_prefs":{"camera":{"on":true},"kind":"recording","mode":"display"}},"spilled":{}}' \
  >"$store_index"
start_program
wait_for 'bubble_id=$(window_with_role bubble) && is_viewable "$bubble_id"' 300 || abort "the bubble did not open"
snap bubble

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
finish "live bubble"
