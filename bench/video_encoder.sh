#!/usr/bin/env bash
# The pages' H.264 encoder session against ffmpeg's libx264 with the same settings on the same frames:
# CPU time per 1920×1080 frame of the session's threads (colour conversion and encoding, read from
# /proc while the session is still open) against the whole `ffmpeg -c:v libx264` run. Prints the ratio.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
vx=$build/desktop/tools/vx-cmd/vx-cmd
width=1920 height=1080 fps=30 bitrate=6220800
distinct=${VIDEO_ENCODER_BENCH_DISTINCT:-20}
rounds=${VIDEO_ENCODER_BENCH_ROUNDS:-6}
frames=$((distinct * rounds))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config

# Moving gradients and a sliding bar: `distinct` BGRA frames, each also as a push body.
python3 - "$work" "$width" "$height" "$distinct" <<'PY'
import struct, sys
work, width, height, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
with open(f"{work}/frames.raw", "wb") as raw:
    for i in range(count):
        row_base = bytes(((x + 4 * i) & 255) for x in range(width))
        rows = []
        for y in range(height):
            g = (y + 2 * i) & 255
            row = bytearray(width * 4)
            row[0::4] = row_base
            row[1::4] = bytes([g]) * width
            row[2::4] = bytes([(i * 9) & 255]) * width
            row[3::4] = b"\xff" * width
            bar = (i * 64) % width
            row[bar * 4:(bar + 64) * 4] = b"\xff" * 256
            rows.append(bytes(row))
        pixels = b"".join(rows)
        raw.write(pixels)
        with open(f"{work}/{i:03}.bin", "wb") as body:
            body.write(struct.pack("<ddII", 0.0, 1 / 30, 0, 1) + pixels)
        if i == 0:
            with open(f"{work}/key.bin", "wb") as body:
                body.write(struct.pack("<ddII", 0.0, 1 / 30, 1, 1) + pixels)
PY

# The session: one start, every frame pushed (a key frame every 60; the times do not change the
# encoding), then a pause in which its threads' CPU time is read before the close ends them.
((distinct % 60 == 0 || 60 % distinct == 0)) || { echo "video encoder bench: distinct frames must divide 60"; exit 1; }
{
  echo "@studio video_encoder_open {\"sessionId\":\"b\",\"config\":[$width,$height,$bitrate,$fps]}"
  for n in $(seq 0 $((frames - 1))); do
    body=$work/$(printf '%03d' $((n % distinct))).bin
    ((n % 60 == 0)) && body=$work/key.bin
    echo "@studio video_encoder_push --header x-session-id=b --body $body"
  done
  echo '@studio video_encoder_flush {"sessionId":"b"}'
  echo 'sleep 3000'
  echo '@studio video_encoder_close {"sessionId":"b"}'
} >"$work/session.in"
"$vx" --session <"$work/session.in" >"$work/session.out" 2>/dev/null &
pid=$!
for _ in $(seq 6000); do grep -q 'raw video_encoder_flush' "$work/session.out" && break; sleep 0.05; done
ticks=$(getconf CLK_TCK)
session_ticks=0
for task in /proc/$pid/task/*; do
  [[ $(cat "$task/comm" 2>/dev/null) == vx-h264-session ]] || continue
  read -r -a stat <"$task/stat"
  session_ticks=$((session_ticks + stat[13] + stat[14]))
done
wait $pid
pushed=$(grep -c '^[0-9]* raw video_encoder_push' "$work/session.out" || true)
[[ $pushed == "$frames" ]] || { echo "video encoder bench: $pushed of $frames pushes answered"; exit 1; }

# The reference: the same frames, the same settings, through the ffmpeg program.
/usr/bin/time -f '%U %S' -o "$work/ffmpeg.time" \
  ffmpeg -v error -f rawvideo -pix_fmt bgra -s ${width}x$height -r $fps -stream_loop $((rounds - 1)) -i "$work/frames.raw" \
    -vf "scale=out_color_matrix=bt709:out_range=tv:flags=bilinear,format=yuv420p" \
    -c:v libx264 -preset veryfast -tune zerolatency -profile:v high -b:v $bitrate -forced-idr 1 \
    -x264-params keyint=infinite:scenecut=0 -force_key_frames 'expr:eq(mod(n,60),0)' \
    -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv -f null -
awk -v ticks="$session_ticks" -v hz="$ticks" -v frames="$frames" '{
  ours = ticks / hz / frames * 1000; ref = ($1 + $2) / frames * 1000
  printf "video encoder 1080p30: %.2f ms CPU per frame in the session, %.2f ms in ffmpeg libx264; ratio %.3f (goal <= 1.1)\n", ours, ref, (ref > 0 ? ours / ref : 0)
}' "$work/ffmpeg.time"
