#!/usr/bin/env bash
# A counter recording (counter_video.sh) that flashes and beeps on every whole second: a white square
# in the lower left for the three frames from each whole second, and a 1 kHz, 30 ms beep starting on
# the same instant. Nothing else sounds. flash_beep_read.py reads an export of it back.
#   flash_beep_video.sh OUT.mp4 SECONDS [WIDTHxHEIGHT] [FPS]
set -euo pipefail
out=$1 seconds=$2 size=${3:-640x360} fps=${4:-30}
here=$(cd "$(dirname "$0")" && pwd)
plain=$(mktemp --suffix=.mp4)
trap 'rm -f "$plain"' EXIT
bash "$here/counter_video.sh" "$plain" "$seconds" "$size" "$fps"
ffmpeg -v error -y -i "$plain" \
  -f lavfi -i "aevalsrc='if(lt(mod(t,1),0.03),0.5*sin(2*PI*1000*mod(t,1)),0)':s=48000:c=mono:d=${seconds}" \
  -filter_complex "[0:v]drawbox=x=0:y=ih*3/4:w=ih/4:h=ih/4:c=white:t=fill:enable='lt(mod(n,${fps}),3)'[v]" \
  -map "[v]" -map 1:a -c:v libx264 -preset veryfast -g "$fps" -crf 20 -pix_fmt yuv420p -c:a aac -b:a 192k \
  -movflags +faststart "$out"
