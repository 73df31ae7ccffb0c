#!/usr/bin/env bash
# Exporting from the video editor in the real program: the Export dialog read through AT-SPI, an MP4
# export of the counter recording checked frame by frame with ffprobe and the counter reader, and
# Shift+E saving the playhead's frame as a PNG without the ring.
#   live_export.sh HOST
# EXPORT_TRY=GIF EXPORT_EXT=gif picks another format before exporting.
# HOST is the live test host, run with the program's own pages and the studio opened with a query.
set -uo pipefail
host=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "export live"; }
no_compositor=1
source "$here/capture_session.sh"
out=$shots
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
downloads=$HOME/Downloads
mkdir -p "$media" "$downloads"

# Four seconds at 30 frames a second: frame n is shown at n/30 s.
bash "$here/counter_video.sh" "$media/rec-exp.mp4" 4 640x360 30 || abort "no fixture"
# EXPORT_SILENT=1: the same recording without its sound track.
if [[ -n ${EXPORT_SILENT:-} ]]; then
  ffmpeg -v error -y -i "$media/rec-exp.mp4" -an -c copy "$media/silent.mp4" && mv "$media/silent.mp4" "$media/rec-exp.mp4"
fi

VX_LIVE_PRODUCT_PAGES=1 VX_LIVE_STUDIO_QUERY="id=rec-exp" "$host" >>"$home/program.out" 2>&1 &
program=$!
wait_for 'studio_id=$(window_with_role studio) && is_viewable "$studio_id"' 600 || abort "no studio window"
if wait_for 'home_id=$(window_with_role home) && is_viewable "$home_id"' 100; then
  timeout 5 xdotool windowminimize "$home_id" 2>/dev/null
fi
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null

echo "-- the dialog shows the recording's own size"
click_control "push button" Export || abort "no Export button: $(atspi text | tail -5)"
atspi waittext "^640×360 MP4 · about " 120 >/dev/null || fail "no size line: $(atspi text | tail -12)"

snap dialog

echo "-- Export MP4 writes every frame once"
[[ -n ${EXPORT_TRY:-} ]] && { click_control "push button" "$EXPORT_TRY"; sleep 1; }
click_control "push button" "Export ${EXPORT_TRY:-MP4}" || abort "no Export button"
wait_for 'ls "$downloads"/*.${EXPORT_EXT:-mp4} >/dev/null 2>&1' 1200 || abort "no ${EXPORT_EXT:-mp4} in Downloads: $(ls -a "$downloads")"
file=$(ls "$downloads"/*.mp4 | head -1)
wait_for 'atspi text | grep -q "^Exported "' 300 || fail "no banner: $(atspi text | tail -5)"
snap exported
codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 "$file")
[[ $codec == "h264,640,360" ]] || fail "the video is $codec"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$file")
[[ $frames == 120 ]] || fail "the MP4 has $frames frames, not 120"
for n in 0 45 119; do
  ffmpeg -v error -y -i "$file" -vf "select=eq(n\,$n)" -frames:v 1 "$out/f$n.png" &&
    shown=$(python3 "$here/counter_read.py" "$out/f$n.png") || shown=none
  [[ $shown == "$n" ]] || fail "frame $n of the export shows $shown"
done

echo "-- Shift+E saves the playhead's frame as a PNG without the ring"
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
xdotool key --clearmodifiers shift+E
wait_for 'ls "$downloads"/*.png >/dev/null 2>&1' 600 || fail "no PNG in Downloads: $(ls -a "$downloads")"
png=$(ls "$downloads"/*.png 2>/dev/null | head -1)
[[ -n $png ]] && [[ $(identify -format '%wx%h' "$png") == 640x360 ]] || fail "the still is $(identify "$png" 2>&1)"
atspi text | grep -q "^Exporting\$" && fail "the ring showed for a still"
snap still

end_program || fail "the program did not end"
program=
finish "export live"
