#!/usr/bin/env bash
# The camera-only window with WebKit's mock camera and microphone: Record starts a camera take, the
# window manager's close (alt+F4) is refused mid-take with the page's words and the window stays, no
# bubble opens beside it though the camera is on, and Stop leaves the take's own `<id>.mp4` holding H.264 video and AAC sound, kept in the library as a
# camera recording at the picture's size.
set -uo pipefail
run=$1
binary=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "live camera"; }
source "$here/capture_session.sh"
# The system's Python for the small scripts here: it starts at once, where a version manager's shim on
# the PATH takes a quarter of a second a call, and the store is read many times over.
python3() { /usr/bin/python3 "$@"; }
export VX_LIVE_PRODUCT_PAGES=1 VX_LIVE_CAMERA_WINDOW=1
out=$shots
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
refused="Stop the recording before closing this window."

# The microphone on; no sound server runs, so the page takes the web view's own (mock) microphone. The
# camera is on and home is set to record the screen, which alone would want the bubble; beside a camera
# window it is not wanted, and a bubble that opened with home closes itself.
mkdir -p "$(dirname "$store_index")"
echo '{"inline":{"vestrolux_capture_prefs":{"camera":{"on":true},"microphone":{"on":true},"kind":"recording","mode":"display","cameraQuality":"hd"}},"spilled":{}}' \
  >"$store_index"
start_program
wait_for 'camera_id=$(window_with_role camera) && is_viewable "$camera_id"' 300 || abort "the camera window did not open"
# Record is offered once the camera's picture is live.
record_ready() { atspi states "push button" "Record" | grep -qw enabled; }
wait_for 'atspi waittext "[0-9]+×[0-9]+" 1 >/dev/null && record_ready' 300 || abort "the camera window's picture never went live"
wait_for '! window_with_role bubble >/dev/null' 100 || fail "a camera bubble stayed open beside the camera window"
snap idle
# The microphone's meter beside its menu follows the page's own stream: the mock microphone's beeps
# light a green bar in the controls along the window's bottom.
eval "$(xwininfo -id "$camera_id" | awk '/Absolute upper-left X/ {print "cx=" $4} /Absolute upper-left Y/ {print "cy=" $4}
  /Width:/ {print "cw=" $2} /Height:/ {print "ch=" $2}')"
# Home opens with the program and, mapped late on a busy machine, can land over the camera window and
# hide the meter: the camera window is raised before each look.
meter_lit() {
  timeout 5 xdotool windowraise "$camera_id" 2>/dev/null
  snap meter
  convert "$out/meter.png" -crop "${cw}x60+${cx}+$((cy + ch - 60))" +repage -fuzz 6% -fill black +opaque "#22c55e" \
    -fill white -opaque "#22c55e" -format "%[fx:maxima]" info: | grep -q '^1'
}
wait_for meter_lit 400 || fail "the microphone's meter in the camera window never lit"
timeout 5 xdotool windowactivate --sync "$camera_id" 2>/dev/null
click_control "push button" "Record"
wait_for 'atspi waittext "[0-9]+:[0-9]+ Recording" 1 >/dev/null' 300 || abort "the camera take did not start"
taking_since=$SECONDS

# The window manager's close mid-take: the window stays and says why.
timeout 5 xdotool windowactivate --sync "$camera_id" 2>/dev/null
xdotool key alt+F4
wait_for "atspi waittext '${refused//./\\.}' 1 >/dev/null" 100 || fail "no refusal after the window manager's close"
is_viewable "$camera_id" || abort "the camera window closed mid-take"
snap refused
wait_for '((SECONDS - taking_since >= 4))'
window_with_role bubble >/dev/null && fail "a camera bubble opened beside the camera window"
click_control "push button" "Stop"

# The take's own file, not a bubble's track.
take_file() { find "$media" -maxdepth 1 -name 'rec-*.mp4' ! -name '*.cam.mp4' -size +1k 2>/dev/null | head -1; }
record() { python3 - "$store_index" "$1" <<'PY'
import json, sys
records = json.load(open(sys.argv[1])).get("inline", {}).get("vestrolux_recordings", [])
value = records[0] if records else {}
for part in sys.argv[2].split("."):
    value = value.get(part, "") if isinstance(value, dict) else ""
print(value)
PY
}
wait_for '[[ $(record source) == camera ]]' 300 || abort "the camera take is not in the library: $(stored vestrolux_recordings)"
file=$(take_file)
[[ -n $file && $(basename "$file") == "$(record id).mp4" ]] || abort "the take's file is not $(record id).mp4: ${file:-none}"
streams=$(ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 "$file" | sort | tr '\n' ' ')
[[ $streams == "aac,audio h264,video " ]] || fail "the take's file holds $streams, not H.264 video and AAC sound"
# Every picture and sound frame decodes, end to end.
ffmpeg -v error -xerror -i "$file" -f null - 2>"$home/decode.err" || fail "the take's file does not decode: $(head -3 "$home/decode.err")"
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$file")
[[ "$(record width),$(record height)" == "$size" ]] || fail "the record's size $(record width)x$(record height) is not the file's $size"
[[ $(record hasAudio) == True ]] || fail "the record says the camera take has no sound"
seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
python3 -c "import sys; sys.exit(0 if float(sys.argv[1] or 0) >= 3.5 else 1)" "$seconds" ||
  fail "the take's file lasts ${seconds}s, not the four seconds filmed"
echo "camera take: $file ($streams${size}, ${seconds}s)"
finish "live camera"
