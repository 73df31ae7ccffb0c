#!/usr/bin/env bash
# What the sound and the pointer telemetry add to a take: CPU seconds per recorded second of a
# 1920×1080 display at 30 fps with both sound sources (a microphone playing 440 Hz and the system
# sound playing 880 Hz from a private PulseAudio) and telemetry, against the same take without them
# in the same run. Goal: a ratio of at most 1.1.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
vx=$build/desktop/tools/vx-cmd/vx-cmd
timecode=$build/desktop/tests/recording/vx-timecode-window
seconds=${TAKE_SOUND_BENCH_SECONDS:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/inner.sh" <<INNER
set -euo pipefail
source "$here/../tests/support/sound_server.sh"
trap 'stop_sound_server' EXIT
start_sound_server "$work/sound"
play_system_tone 880 0.25
export HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
mkfifo "$work/window.in"
"$timecode" 0 0 1900 1040 <"$work/window.in" >"$work/window.id" &
exec 7>"$work/window.in"
for _ in \$(seq 200); do [[ -s $work/window.id ]] && break; sleep 0.05; done

take() {  # take <name> <extra request members>: the CPU seconds per recorded second
  { echo "recording_start {\"request\":{\"id\":\"\$1\",\"target\":{\"kind\":\"display\",\"id\":1},\"fps\":30\$2}}"
    sleep $((seconds + 4))  # the countdown and the start come first
    echo 'recording_stop'; } | /usr/bin/time -f '%U %S' -o "$work/\$1.time" "$vx" --session >"$work/\$1.out" 2>/dev/null
  local ms
  ms=\$(grep -o '"durationMs":[0-9]*' "$work/\$1.out" | cut -d: -f2)
  awk -v ms="\${ms:-0}" '{printf "%.4f", (ms > 0 ? (\$1 + \$2) / (ms / 1000) : 0)}' "$work/\$1.time"
}
plain=\$(take plain ',"telemetry":false,"microphone":false,"systemAudio":false')
full=\$(take full ',"telemetry":true,"microphone":true,"systemAudio":true')
awk -v plain="\$plain" -v full="\$full" 'BEGIN {
  printf "take sound 1080p30: %.3f CPU s per recorded s with both sources and telemetry, %.3f without; ratio %.3f\\n", full, plain, (plain > 0 ? full / plain : 0)
}'
INNER
mkdir -p "$work/sound"
bash "$here/../tests/support/with_display.sh" bash "$work/inner.sh"
