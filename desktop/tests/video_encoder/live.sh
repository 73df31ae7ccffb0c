#!/usr/bin/env bash
# The pages' H.264 encoder from outside, through vx-cmd sessions: availability, the configuration's
# reading and validity, a 1920×1080 push and every refusal of push, flush and close; a session that
# stalls past the time limit; and 120 pushed frames muxed into an MP4 with the returned configuration
# record, decoded by ffmpeg frame for frame.
set -uo pipefail
# The system's Python for the scripts here: it starts at once, where a version manager's shim on the
# PATH takes a quarter of a second a call.
python3() { /usr/bin/python3 "$@"; }
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../media/session_lib.sh"
vx=$(realpath "$vx")
frames() { python3 "$here/frames.py" "$@"; }
cd "$home" || exit 1

supports() { printf '@studio video_encoder_supports {"config":%s}\n' "$1"; }
invalid_config='{"kind":"invalid","message":"Invalid native video encoder configuration"}'
no_session='{"kind":"invalid","message":"No native video encoder session for this window"}'

# 1. Availability, the configuration as object and array, the validity rule and the reader's refusals.
rows=(
  '{"width":1920,"height":1080,"bitrate":8000000,"frameRate":30}|answer video_encoder_supports true'
  '[1920,1080,8000000,30]|answer video_encoder_supports true'
  '{"width":1920,"height":1080,"bitrate":8000000,"frameRate":30,"extra":1}|answer video_encoder_supports true'
  '[1921,1080,8000000,30]|failure video_encoder_supports '"$invalid_config"
  '[1920,0,8000000,30]|failure video_encoder_supports '"$invalid_config"
  '[1920,1080,0,30]|failure video_encoder_supports '"$invalid_config"
  '[1920,1080,1000000001,30]|failure video_encoder_supports '"$invalid_config"
  '[1920,1080,8000000,0.5]|failure video_encoder_supports '"$invalid_config"
  '[1920,1080,8000000,240.5]|failure video_encoder_supports '"$invalid_config"
  '[1920,1080,8000000,1]|answer video_encoder_supports true'
  '[1920,1080,8000000,240]|answer video_encoder_supports true'
  '[1920,1080,1000000000,30]|answer video_encoder_supports true'
  '[16384,4098,8000000,30]|failure video_encoder_supports '"$invalid_config"
  '[16386,2,8000000,30]|failure video_encoder_supports '"$invalid_config"
  '{"width":1920,"height":1080,"bitrate":8000000,"framerate":30}|rejected video_encoder_supports invalid args `config` for command `video_encoder_supports`: missing field `frameRate` at line 1 column 61'
  '{"width":1920.5,"height":1080,"bitrate":8000000,"frameRate":30}|rejected video_encoder_supports invalid args `config` for command `video_encoder_supports`: invalid type: floating point `1920.5`, expected u32 at line 1 column 10'
  '[1920,1080,8000000]|rejected video_encoder_supports invalid args `config` for command `video_encoder_supports`: invalid length 3, expected struct Config with 4 elements at line 1 column 19'
  '[1920,1080,8000000,30,0]|rejected video_encoder_supports invalid args `config` for command `video_encoder_supports`: invalid length 5, expected fewer elements in array at line 1 column 24'
)
{
  echo 'video_encoder_available'
  for row in "${rows[@]}"; do supports "${row%%|*}"; done
} | session
has 'answer video_encoder_available true'
# The answers come in the order asked.
expected=$(printf '%s\n' 'answer video_encoder_available true'; for row in "${rows[@]}"; do echo "${row#*|}"; done)
[[ "$(cat "$out")" == "$expected" ]] || fail "supports rows:"$'\n'"$(diff <(echo "$expected") "$out")"

# 2. Open, push from the owning window and from others, flush, close, push after close.
frames frame full.bin 1920 1080 0 1 1
frames frame short.bin 1920 1080 1 0 1 1
frames frame odd_flag.bin 1920 1080 1 2 1
frames frame small.bin 64 64 1 0 0
session <<'S'
@studio video_encoder_open {"sessionId":"s","config":[1921,1080,8000000,30]}
@studio video_encoder_open {"sessionId":"s","config":[0,0,8000000,30]}
@studio video_encoder_open {"sessionId":"s","config":[16384,16384,8000000,30]}
@studio video_encoder_open {"config":[1920,1080,8000000,30]}
@studio video_encoder_open {"sessionId":7,"config":[1920,1080,8000000,30]}
@studio video_encoder_open {"sessionId":"s"}
@studio video_encoder_push --header x-session-id=s --body full.bin
@studio video_encoder_open {"sessionId":"s","config":[1920,1080,8000000,30]}
@studio video_encoder_push --header x-session-id=s --body full.bin --save key.bin
@home video_encoder_push --header x-session-id=s --body full.bin
@studio video_encoder_push --body full.bin
@studio video_encoder_push --header x-session-id= --body full.bin
@studio video_encoder_push --header x-session-id=s {"frame":1}
@studio video_encoder_push --header x-session-id=s --body short.bin
@studio video_encoder_push --header x-session-id=s --body odd_flag.bin
@studio video_encoder_push --header x-session-id=s --body small.bin
@home video_encoder_flush {"sessionId":"s"}
@studio video_encoder_flush {"sessionId":"s"}
@studio video_encoder_flush {}
@home video_encoder_close {"sessionId":"s"}
@studio video_encoder_flush {"sessionId":"s"}
@studio video_encoder_close {"sessionId":""}
@studio video_encoder_close {"sessionId":"s"}
@studio video_encoder_push --header x-session-id=s --body full.bin
@studio video_encoder_flush {"sessionId":"s"}
S
mismatch='{"kind":"invalid","message":"Native video frame does not match its session"}'
expected=$(cat <<E
failure video_encoder_open $invalid_config
failure video_encoder_open $invalid_config
failure video_encoder_open $invalid_config
rejected video_encoder_open invalid args \`sessionId\` for command \`video_encoder_open\`: command video_encoder_open missing required key sessionId
rejected video_encoder_open invalid args \`sessionId\` for command \`video_encoder_open\`: invalid type: integer \`7\`, expected a string
rejected video_encoder_open invalid args \`config\` for command \`video_encoder_open\`: command video_encoder_open missing required key config
failure video_encoder_push $no_session
answer video_encoder_open null
KEY
failure video_encoder_push $no_session
failure video_encoder_push {"kind":"invalid","message":"Native video frame needs a session id"}
failure video_encoder_push $no_session
failure video_encoder_push {"kind":"invalid","message":"Native video frames require a raw body"}
failure video_encoder_push $mismatch
failure video_encoder_push $mismatch
failure video_encoder_push $mismatch
failure video_encoder_flush $no_session
raw video_encoder_flush 0 ""
rejected video_encoder_flush invalid args \`sessionId\` for command \`video_encoder_flush\`: command video_encoder_flush missing required key sessionId
answer video_encoder_close null
raw video_encoder_flush 0 ""
answer video_encoder_close null
answer video_encoder_close null
failure video_encoder_push $no_session
failure video_encoder_flush $no_session
E
)
actual=$(sed 's/^raw video_encoder_push .*/KEY/' "$out")
[[ "$actual" == "$expected" ]] || fail "session rows:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
grep -q '^raw video_encoder_push [0-9]* "' "$out" || fail "no raw push answer"
length=$(sed -n 's/^raw video_encoder_push \([0-9]*\) .*/\1/p' "$out")
[[ "$length" == "$(stat -c %s key.bin)" ]] || fail "saved answer is not the answer: $length"
record=$(frames answer key.bin 0 1) || fail "key answer: $record"
[[ $record == 01640028* ]] || fail "1920×1080 record: $record"
in_log 'video encoder: studio opened a session at 1920x1080' || fail "no open line in the log"

# 3. A session stuck past the time limit: the caller hears at 30 s, the session stays and answers later pushes.
VX_TEST_ENCODER_STALL_MS=31000 "$vx" --session >"$home/stall.out" <<'S'
@studio video_encoder_open {"sessionId":"t","config":[64,64,100000,30]}
@studio video_encoder_push --header x-session-id=t --body small.bin
@studio video_encoder_push --header x-session-id=t --body small.bin
S
opened=$(sed -n 's/^\([0-9]*\) answer video_encoder_open null$/\1/p' "$home/stall.out")
timed=$(sed -n 's/^\([0-9]*\) failure video_encoder_push {"kind":"capture","message":"Native video encoding timed out"}$/\1/p' "$home/stall.out")
if [[ -z $opened || -z $timed ]]; then
  fail "stall: $(cat "$home/stall.out")"
elif ((timed - opened < 30000)); then
  fail "timed out after $((timed - opened)) ms"
fi
grep -q '^[0-9]* raw video_encoder_push ' "$home/stall.out" || fail "the session did not answer after its stall"

# 4. 120 frames, key frames asked at 0 and 60, muxed with the returned record and decoded.
mkdir -p f a
{
  echo '@studio video_encoder_open {"sessionId":"m","config":[320,240,1000000,30]}'
  for i in $(seq 0 119); do
    n=$(printf '%03d' "$i")
    echo "@studio video_encoder_push --header x-session-id=m --body f/$n.bin --save a/$n.bin"
  done
  echo '@studio video_encoder_flush {"sessionId":"m"}'
  echo '@studio video_encoder_close {"sessionId":"m"}'
} >pushes.txt
frames series f 120 320 240
session <pushes.txt
[[ $(grep -c '^raw video_encoder_push ' "$out") == 120 ]] || fail "pushes answered: $(grep -v '^raw' "$out")"
has 'raw video_encoder_flush 0 ""'
frames answers a 120 || fail "the answers to the 120 frames"
keys=$(frames mux a 120 320 240 30 out.mp4) || fail "mux: $keys"
[[ $keys == "0 60" ]] || fail "key packets: $keys"
probe=$(ffprobe -v error -select_streams v -show_entries stream=codec_name,profile,width,height,pix_fmt,color_space,color_transfer,color_primaries,color_range -of csv=p=0 out.mp4)
[[ $probe == "h264,High,320,240,yuv420p,tv,bt709,bt709,bt709" ]] || fail "stream: $probe"
key_frames=$(ffprobe -v error -select_streams v -show_entries frame=key_frame -of default=nw=1 out.mp4 |
  grep '^key_frame=' | grep -n '=1$' | cut -d: -f1 | tr '\n' ' ')
[[ $key_frames == "1 61 " ]] || fail "decoded key frames (1-based): $key_frames"
# Decoded as it is stored (limited-range luma), not converted to full-range grey.
ffmpeg -v error -i out.mp4 -f rawvideo -pix_fmt yuv420p decoded.yuv || fail "ffmpeg could not decode"
result=$(frames decoded decoded.yuv 120 320 240) || fail "$result"
rm -rf f a

finish "video encoder"
