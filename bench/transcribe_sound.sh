#!/usr/bin/env bash
# Decoding, mixing and cutting the sound of a one-hour recording with two sound tracks (AAC 48 kHz
# stereo and AAC 44.1 kHz mono) as a transcription job does, against the ffmpeg program mixing both
# tracks to 16 kHz mono float in the same run. Goal: a time ratio of at most 1.5. Peak memory of both
# is printed. TRANSCRIBE_BENCH_SECONDS shortens the recording.
set -euo pipefail
build=$1
mix=$build/bench/transcribe_sound_mix
seconds=${TRANSCRIBE_BENCH_SECONDS:-3600}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/two.mp4

ffmpeg -nostdin -loglevel error -f lavfi -i "anoisesrc=d=$seconds:c=pink:r=48000:a=0.2" \
  -f lavfi -i "sine=f=330:d=$seconds:r=44100" -map 0 -map 1 -ac:a:0 2 -c:a aac -b:a 96k "$file"

graph='[0:a:0]aresample=async=1:first_pts=0,aformat=sample_fmts=flt:sample_rates=16000:channel_layouts=mono[a];'
graph+='[0:a:1]aresample=async=1:first_pts=0,aformat=sample_fmts=flt:sample_rates=16000:channel_layouts=mono[b];'
graph+='[a][b]amix=inputs=2:normalize=0:duration=longest'
/usr/bin/time -f '%e %M' -o "$work/ffmpeg.time" \
  ffmpeg -nostdin -loglevel error -threads 1 -i "$file" -filter_complex "$graph" -f f32le -y /dev/null
/usr/bin/time -f '%e %M' -o "$work/ours.time" "$mix" "$file" >"$work/ours.out"

read -r ffmpeg_s ffmpeg_kb <"$work/ffmpeg.time"
read -r ours_s ours_kb <"$work/ours.time"
awk -v s="$seconds" -v fs="$ffmpeg_s" -v fk="$ffmpeg_kb" -v os="$ours_s" -v ok="$ours_kb" -v what="$(cat "$work/ours.out")" 'BEGIN {
  printf "transcribe sound, %d s two-track recording: %.2f s (%s), ffmpeg %.2f s; ratio %.2f; peak RSS %.1f MiB, ffmpeg %.1f MiB\n",
    s, os, what, fs, (fs > 0 ? os / fs : 0), ok / 1024, fk / 1024
}'
