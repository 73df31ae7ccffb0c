#!/usr/bin/env bash
# The export's compose session against ffmpeg, in one run on the counter recording with sound (30 s,
# 1080p30): CPU and wall time of the session drawing and encoding every frame, with no edits and with
# a 2× zoom, a camera bubble and a caption plate, against `ffmpeg -c:v libx264` with the session's
# settings (veryfast, zerolatency, High, -b:v 6220800 -g 60, at most eight slice threads). The session encodes pictures only (the
# page encodes the sound), so the reference is timed both without its sound and with `-c:a aac -b:a
# 192k`. Goals: no edits at most 1.2× (CPU and wall), edited at most 2.0× the plain transcode. Also
# printed: ffmpeg doing the same edits itself, and a styled canvas as the page describes it. With COMPOSE_MEMORY_MINUTES=N (10 for the measure), the
# peak resident memory of an N-minute export against a 1-minute one: goal at most 1.3×.
# COMPOSE_BENCH_SECONDS shortens the runs.
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
driver=$build/bench/compose_driver
seconds=${COMPOSE_BENCH_SECONDS:-30}
minutes=${COMPOSE_MEMORY_MINUTES:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$here/../desktop/tests/live/counter_video.sh" "$work/rec.mp4" "$seconds" 1920x1080 30
ffmpeg -v error -y -f lavfi -i "testsrc2=s=640x360:r=30:d=$seconds" -pix_fmt yuv420p -c:v libx264 -preset veryfast \
  -g 30 "$work/camera.mp4"

# The session's slice threads: at most eight, as many as the cores this runs on.
cores=$(nproc)
x264=(-c:v libx264 -threads:v $((cores < 8 ? cores : 8)) -preset veryfast -tune zerolatency -profile:v high -b:v 6220800 -g 60)
# CPU (user + system) and wall seconds of a command, printed as "cpu wall".
timed() {
  /usr/bin/time -f '%U %S %e' -o "$work/time" "$@" >/dev/null
  awk '{printf "%.3f %.3f\n", $1 + $2, $3}' "$work/time"
}
read -r ref_cpu ref_wall < <(timed ffmpeg -v error -y -i "$work/rec.mp4" "${x264[@]}" -an "$work/ref.mp4")
read -r ref_sound_cpu ref_sound_wall < <(timed ffmpeg -v error -y -i "$work/rec.mp4" "${x264[@]}" \
  -c:a aac -b:a 192k "$work/ref_sound.mp4")
read -r edits_cpu edits_wall < <(timed ffmpeg -v error -y -i "$work/rec.mp4" -i "$work/camera.mp4" -filter_complex \
  "[0:v]crop=960:540:480:270,scale=1920:1080:flags=bilinear[z];[1:v]scale=300:300,format=yuva420p,geq=lum='p(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='if(lt(hypot(X-150,Y-150),150),255,0)'[c];[z][c]overlay=1560:720[zc];[zc]drawbox=x=360:y=950:w=1200:h=90:color=black@0.75:t=fill[v]" \
  -map "[v]" "${x264[@]}" -an "$work/ref_edits.mp4")
read -r plain_cpu plain_wall _ _ < <("$driver" "$work/rec.mp4" "$work/camera.mp4" plain "$seconds" "$work/plain.bin")
read -r edited_cpu edited_wall _ _ < <("$driver" "$work/rec.mp4" "$work/camera.mp4" edited "$seconds" "$work/edited.bin")
read -r styled_cpu styled_wall _ _ < <("$driver" "$work/rec.mp4" "$work/camera.mp4" styled "$seconds" "$work/styled.bin")

# Every exported frame is the one the edit implies: with no edits, frame n shows the counter's number n.
exact=$(ffmpeg -v error -f h264 -i "$work/plain.bin" -f rawvideo -pix_fmt gray - | python3 -c '
import sys
width, height, frames = 1920, 1080, int(sys.argv[1])
bar_x, bar_w, row = width // 16, width * 14 // 16, height // 8 + height // 8
wrong, n = 0, 0
while True:
    picture = sys.stdin.buffer.read(width * height)
    if len(picture) < width * height:
        break
    line = picture[row * width:(row + 1) * width]
    bits = [line[bar_x + (2 * c + 1) * bar_w // 32] > 128 for c in range(16)]
    number = int("".join("1" if b else "0" for b in bits[1:15]), 2)
    wrong += number != n
    n += 1
print(f"{n - wrong} of {frames} frames exact" if n == frames else f"{n} frames for {frames}")
sys.exit(0 if n == frames and wrong == 0 else 1)' $((seconds * 30))) || { echo "compose bench: not exact: $exact"; exit 1; }
echo "compose mp4, no edits: $exact"

ratio() { echo "scale=2; $1 / $2" | bc; }
printf 'compose mp4 %ss 1080p30, no edits: session %.1f s CPU, ffmpeg %.1f s (%.1f s with sound): ratio %.2f (goal <= 1.2), %.2f with sound; wall %.1f s vs %.1f s: ratio %.2f (goal <= 1.2)\n' \
  "$seconds" "$plain_cpu" "$ref_cpu" "$ref_sound_cpu" "$(ratio "$plain_cpu" "$ref_cpu")" \
  "$(ratio "$plain_cpu" "$ref_sound_cpu")" "$plain_wall" "$ref_wall" "$(ratio "$plain_wall" "$ref_wall")"
printf 'compose mp4 %ss, 2x zoom + camera bubble + caption: session %.1f s CPU: ratio %.2f to the plain transcode (goal <= 2.0); ffmpeg doing the same edits %.1f s (%.2f); wall %.1f s vs %.1f s\n' \
  "$seconds" "$edited_cpu" "$(ratio "$edited_cpu" "$ref_cpu")" "$edits_cpu" "$(ratio "$edits_cpu" "$ref_cpu")" \
  "$edited_wall" "$ref_wall"
printf 'compose mp4 %ss, styled canvas (backdrop, framed card, rounded screen, shade, a moving pointer): session %.1f s CPU: ratio %.2f to the plain transcode; wall %.1f s vs %.1f s\n' \
  "$seconds" "$styled_cpu" "$(ratio "$styled_cpu" "$ref_cpu")" "$styled_wall" "$ref_wall"

if ((minutes > 0)); then
  bash "$here/../desktop/tests/live/counter_video.sh" "$work/long.mp4" $((minutes * 60)) 1920x1080 30
  bash "$here/../desktop/tests/live/counter_video.sh" "$work/short.mp4" 60 1920x1080 30
  read -r _ _ short_kb _ < <("$driver" "$work/short.mp4" "$work/camera.mp4" edited 60 /dev/null)
  read -r _ _ long_kb _ < <("$driver" "$work/long.mp4" "$work/camera.mp4" edited $((minutes * 60)) /dev/null)
  printf 'compose memory: %s-minute export peak %d MiB, 1-minute %d MiB: ratio %.2f (goal <= 1.3)\n' \
    "$minutes" $((long_kb / 1024)) $((short_kb / 1024)) "$(ratio "$long_kb" "$short_kb")"
fi
