#!/usr/bin/env bash
# CPU seconds per recorded second of a 1920×1080 display at 30 fps while a window paints a moving
# time code over most of it, and pictures dropped by a busy encoder, for a take through
# `vx-cmd --session` against `ffmpeg -f x11grab` with libx264 veryfast on the same screen in the same
# run. Goal: a ratio of at most 1.0, and no picture dropped.
set -euo pipefail
build=$1
vx=$build/desktop/tools/vx-cmd/vx-cmd
timecode=$build/desktop/tests/recording/vx-timecode-window
seconds=${RECORDING_BENCH_SECONDS:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/inner.sh" <<INNER
set -euo pipefail
export HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export PULSE_SERVER=unix:$work/no-sound-server
mkfifo "$work/window.in"
"$timecode" 0 0 1900 1040 <"$work/window.in" >"$work/window.id" &
exec 7>"$work/window.in"
for _ in \$(seq 200); do [[ -s $work/window.id ]] && break; sleep 0.05; done

# Ours: the countdown's 3 s cost next to nothing and are not recorded seconds; the finish is counted.
{ echo 'recording_start {"request":{"id":"bench","target":{"kind":"display","id":1},"fps":30,"telemetry":false}}'
  sleep $((seconds + 4))  # the countdown and the start come first
  echo 'recording_stop'; } | /usr/bin/time -f '%U %S' -o "$work/ours.time" "$vx" --session >"$work/ours.out" 2>/dev/null
ours_cpu=\$(awk '{print \$1 + \$2}' "$work/ours.time")
duration=\$(grep -o '"durationMs":[0-9]*' "$work/ours.out" | cut -d: -f2)
dropped=\$(grep -o '[0-9]* dropped by a busy encoder' "$work/cache/com.vestrolux.desktop/logs/vestrolux.log" | tail -n 1 | cut -d' ' -f1)

/usr/bin/time -f '%U %S' -o "$work/ffmpeg.time" ffmpeg -v error -y -f x11grab -framerate 30 -video_size 1920x1080 -i "\$DISPLAY" \
  -t $seconds -c:v libx264 -preset veryfast -pix_fmt yuv420p "$work/reference.mp4"
ref_cpu=\$(awk '{print \$1 + \$2}' "$work/ffmpeg.time")

awk -v ours="\$ours_cpu" -v ms="\${duration:-0}" -v ref="\$ref_cpu" -v secs=$seconds -v dropped="\${dropped:-?}" 'BEGIN {
  per = ms > 0 ? ours / (ms / 1000) : 0; ref_per = ref / secs
  printf "recording 1080p30: %.3f CPU s per recorded s (%.2f s over %d ms), ffmpeg x11grab %.3f; ratio %.3f; dropped %s\\n", per, ours, ms, ref_per, (ref_per > 0 ? per / ref_per : 0), dropped
}'
INNER
bash "$(dirname "$0")/../tests/support/with_display.sh" bash "$work/inner.sh"
