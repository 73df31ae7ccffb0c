#!/usr/bin/env bash
# Makes a test recording whose every frame carries its own number as a bar of blocks, so that a
# screenshot or a decoded frame tells which source frame is showing without any text reading.
#   counter_video.sh OUT.mp4 SECONDS [WIDTHxHEIGHT] [FPS]
# The frame is a flat green field; the bar sits in its upper part, 16 cells wide: the first cell always
# white, the last always black (they let the reader check it found a bar), the 14 between them the frame
# number, most significant first (white = 1). A 440 Hz tone plays under it, so the file has sound.
set -euo pipefail
out=$1 seconds=$2 size=${3:-640x360} fps=${4:-30}
width=${size%x*} height=${size#*x}
bar_w=$((width * 14 / 16)) bar_h=$((height / 4))
bar_x=$((width / 16)) bar_y=$((height / 8))
bit='255*mod(floor(N/pow(2,14-floor(X/8))),2)'
cells="if(eq(floor(X/8),0),255,if(eq(floor(X/8),15),0,$bit))"
ffmpeg -v error -y \
  -f lavfi -i "color=c=0x20b060:s=${size}:r=${fps}:d=${seconds}" \
  -f lavfi -i "color=c=black:s=128x8:r=${fps}:d=${seconds},format=gray,geq=lum='${cells}'" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=${seconds}" \
  -filter_complex "[1]scale=${bar_w}:${bar_h}:flags=neighbor[bar];[0][bar]overlay=${bar_x}:${bar_y}:shortest=1,format=yuv420p[v]" \
  -map "[v]" -map 2:a -c:v libx264 -preset veryfast -g "$fps" -crf 20 -c:a aac -b:a 96k \
  -movflags +faststart "$out"
