#!/usr/bin/env bash
# CPU seconds per recorded second of a 1920×1080 display at 30 fps while a window paints a moving
# time code over most of it, and pictures dropped by a busy encoder, for a take through
# `vx-cmd --session` against `ffmpeg -f x11grab` with libx264 veryfast on the same screen in the same
# run. Goal: a ratio of at most 1.0, and no picture dropped. Then the same take on a machine made
# busy by twice as many spinning threads as it has cores: the share of pictures dropped by a busy
# encoder (goal: under 1 %), and the share lost in all, with the ticks whose grab came too late.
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
log=$work/cache/com.vestrolux.desktop/logs/vestrolux.log
mkfifo "$work/window.in"
"$timecode" 0 0 1900 1040 <"$work/window.in" >"$work/window.id" 2>/dev/null &
exec 7>"$work/window.in"
for _ in \$(seq 200); do [[ -s $work/window.id ]] && break; sleep 0.05; done

take() {  # take <id>: one take of the display; its answers in $work/<id>.out, its CPU in $work/<id>.time
  mkfifo "$work/\$1.in"
  /usr/bin/time -f '%U %S' -o "$work/\$1.time" "$vx" --session <"$work/\$1.in" >"$work/\$1.out" 2>/dev/null &
  local session=\$!
  exec 8>"$work/\$1.in"
  echo "recording_start {\"request\":{\"id\":\"\$1\",\"target\":{\"kind\":\"display\",\"id\":1},\"fps\":30,\"telemetry\":false}}" >&8
  # The countdown and the start come first (slow on a busy machine); then the recorded seconds.
  for _ in \$(seq 1200); do grep -q 'answer recording_start' "$work/\$1.out" && break; sleep 0.05; done
  sleep $seconds
  echo 'recording_stop' >&8
  exec 8>&-
  wait "\$session"
}
summary() {  # summary <id> <what>: the number before <what> in the take's summary line
  grep -F "capture: recording \$1:" "\$log" | tail -n 1 | grep -o "[0-9]* \$2" | cut -d' ' -f1
}

# Ours: the countdown's 3 s cost next to nothing and are not recorded seconds; the finish is counted.
take bench
ours_cpu=\$(awk '{print \$1 + \$2}' "$work/bench.time")
duration=\$(grep -o '"durationMs":[0-9]*' "$work/bench.out" | cut -d: -f2)
dropped=\$(summary bench 'dropped by a busy encoder')
missed=\$(summary bench 'ticks missed')

/usr/bin/time -f '%U %S' -o "$work/ffmpeg.time" ffmpeg -v error -y -f x11grab -framerate 30 -video_size 1920x1080 -i "\$DISPLAY" \
  -t $seconds -c:v libx264 -preset veryfast -pix_fmt yuv420p "$work/reference.mp4"
ref_cpu=\$(awk '{print \$1 + \$2}' "$work/ffmpeg.time")

awk -v ours="\$ours_cpu" -v ms="\${duration:-0}" -v ref="\$ref_cpu" -v secs=$seconds -v dropped="\${dropped:-?}" -v missed="\${missed:-?}" 'BEGIN {
  per = ms > 0 ? ours / (ms / 1000) : 0; ref_per = ref / secs
  printf "recording 1080p30: %.3f CPU s per recorded s (%.2f s over %d ms), ffmpeg x11grab %.3f; ratio %.3f (goal at most 1.0); dropped %s (goal 0), ticks missed %s\\n", per, ours, ms, ref_per, (ref_per > 0 ? per / ref_per : 0), dropped, missed
}'

# Under load: 2 × cores threads that only spin, as a stress run would.
cores=\$(nproc)
spinners=()
for _ in \$(seq \$((2 * cores))); do
  bash -c 'while :; do :; done' &
  spinners+=(\$!)
done
take loaded
# FFmpeg under the same load, for reference: the pictures it grabbed and wrote (none repeated to
# fill its rate) of the seconds' worth.
ffmpeg -v error -y -f x11grab -framerate 30 -video_size 1920x1080 -i "\$DISPLAY" \
  -t $seconds -fps_mode passthrough -c:v libx264 -preset veryfast -pix_fmt yuv420p "$work/loaded-reference.mp4"
ref_frames=\$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$work/loaded-reference.mp4")
kill "\${spinners[@]}"
wait "\${spinners[@]}" 2>/dev/null || true
written=\$(summary loaded 'pictures written')
dropped=\$(summary loaded 'dropped by a busy encoder')
missed=\$(summary loaded 'ticks missed')
awk -v w="\${written:-0}" -v d="\${dropped:-0}" -v m="\${missed:-0}" -v n="\$((2 * cores))" -v c="\$cores" -v ref="\${ref_frames:-0}" -v secs=$seconds 'BEGIN {
  share = (w + d) > 0 ? 100 * d / (w + d) : 0
  lost = (w + d + m) > 0 ? 100 * (d + m) / (w + d + m) : 0
  printf "recording 1080p30 with %d spinning threads on %d cores: %d pictures written, %d dropped by a busy encoder: %.2f %% (goal under 1 %%: %s); %d ticks missed (no grab in time): %.2f %% of the pictures due lost in all; ffmpeg x11grab wrote %d of %d\\n", n, c, w, d, share, share < 1 ? "met" : "MISSED", m, lost, ref, secs * 30
}'
INNER
bash "$(dirname "$0")/../tests/support/with_display.sh" bash "$work/inner.sh"
