#!/usr/bin/env bash
# The video compositor in the real shell (the live studio page opened with "composebench"): one 1080p
# frame composed with a 2× zoom, the camera bubble, the pointer, ripples, a shade, a text and a caption
# against a bare drawImage of the same frame onto the same canvas, in the same run (goal ≤ 2×). Runs on
# its own display and session bus when none is set. The painted-canvas frame is measured first; then the
# same frame from decoded H.264 (a 1080p screen clip and a 640×480 camera clip made here), once from the
# paused video elements the stage draws and once from WebCodecs frames of the same files.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/live_studio.sh"
own_display "$0" "$@"
host=$build/desktop/tests/live/vx-live-host
fresh_home
# Picture-like content (moving colour, fine detail, text) rather than a flat field, two seconds each
# with a key frame every second, so the frame shown at one second is decoded from a key frame.
for clip in "composebench-screen.mp4 testsrc2=s=1920x1080:r=30:d=2" "composebench-camera.mp4 mandelbrot=s=640x480:r=30,trim=duration=2"; do
  ffmpeg -v error -y -f lavfi -i "${clip#* }" -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -g 30 \
    -movflags +faststart "$media/${clip%% *}"
done
VX_LIVE_STUDIO_QUERY="composebench=1&screen=composebench-screen.mp4&camera=composebench-camera.mp4" "$host" >"$work/program.out" 2>&1 &
pid=$!
wait_for_log "LIVE compose-bench-DONE|LIVE script FAIL" 3000 || true
grep -o "LIVE compose-bench.*\|LIVE script.*" "$log" || { echo "the compose bench did not report"; exit 1; }
