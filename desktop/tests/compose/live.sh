#!/usr/bin/env bash
# The compose commands from outside, through a vx-cmd session: the videos a page may name (captures
# folder names only, no links, real videos), the configuration's validity, frames drawn and refused
# with their reasons, pictures kept and refused, several frames to a request, a sequence number that
# is no whole number or comes twice, another window's calls, flush and close.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../media/session_lib.sh"
vx=$(realpath "$vx")
mkdir -p "$own"
bash "$here/../live/counter_video.sh" "$own/rec.mp4" 1 320x180 30 || exit 1
ln -s "$own/rec.mp4" "$own/link.mp4"
printf 'not a video' >"$own/notes.mp4"
cd "$home" || exit 1
head -c 16 /dev/urandom >quad.bin

open='@studio compose_open {"sessionId":"c","config":[320,180,1000000,30],"sources":'
session <<S
$open{"screen":"../../../etc/passwd"}}
$open{"screen":"/etc/passwd"}}
$open{"screen":"link.mp4"}}
$open{"screen":"missing.mp4"}}
$open{"screen":"notes.mp4"}}
$open{}}
@studio compose_open {"sessionId":"c","config":[321,180,1000000,30],"sources":{"screen":"rec.mp4"}}
$open{"screen":"rec.mp4","camera":"rec.mp4"}}
@studio compose_frame {"sessionId":"c","frame":{"time":0,"duration":0.033,"key":true,"layers":[{"kind":"video","source":"screen","time":0,"to":[0,0,320,180]}]}}
@home compose_frame {"sessionId":"c","frame":{"time":0,"duration":0.033,"layers":[]}}
@studio compose_frame {"sessionId":"c","frame":{"time":0,"duration":0.033,"layers":[{"kind":"text","to":[0,0,1,1]}]}}
@studio compose_frame {"sessionId":"c","frame":{"time":0,"duration":0.033,"layers":[{"kind":"picture","id":"cap","to":[0,0,1,1]}]}}
@studio compose_picture --header x-session-id=c --header x-picture-id=cap --header x-width=2 --header x-height=2 --body quad.bin
@studio compose_frame {"sessionId":"c","frame":{"time":0.033,"duration":0.033,"layers":[{"kind":"video","source":"screen","time":0.0333,"from":[0,0,160,90],"to":[0,0,320,180]},{"kind":"video","source":"camera","time":0.5,"to":[250,110,60,60],"mask":"circle"},{"kind":"picture","id":"cap","to":[0,150,320,30]}]}}
@studio compose_picture --header x-session-id=c --header x-picture-id=cap --header x-width=3 --header x-height=2 --body quad.bin
@studio compose_picture --header x-session-id=c --header x-picture-id=cap --header x-width=two --header x-height=2 --body quad.bin
@studio compose_frame {"sessionId":"c","frame":{"time":0.066,"duration":0.033,"layers":[{"kind":"picture","id":"cap","to":[0,150,320,30]}]}}
@studio compose_frames {"sessionId":"c","frames":[{"time":0.1,"duration":0.033,"layers":[{"kind":"video","source":"screen","time":0.1,"to":[0,0,320,180]}]},{"time":0.133,"duration":0.033,"layers":[{"kind":"video","source":"screen","time":0.133,"to":[0,0,320,180]}]}]}
@studio compose_frames {"sessionId":"c","frames":[]}
@studio compose_frame {"sessionId":"c","seq":1.5,"frame":{"time":0.166,"duration":0.033,"layers":[]}}
@studio compose_frame {"sessionId":"c","seq":0,"frame":{"time":0.166,"duration":0.033,"layers":[]}}
@home compose_close {"sessionId":"c"}
@studio compose_flush {"sessionId":"c"}
@studio compose_close {"sessionId":"c"}
@studio compose_flush {"sessionId":"c"}
S
refused() { printf 'failure %s {"kind":"invalid","message":"%s"}\n' "$1" "$2"; }
cannot='the export cannot draw this frame: '
expected=$(
  refused compose_open 'not a media file name: \"../../../etc/passwd\"'
  refused compose_open 'not a media file name: \"/etc/passwd\"'
  refused compose_open 'no such file: link.mp4'
  refused compose_open 'no such file: missing.mp4'
  refused compose_open 'the video could not be read: Invalid data found when processing input'
  refused compose_open 'a compose session needs its videos'
  refused compose_open 'Invalid native video encoder configuration'
  echo 'answer compose_open null'
  echo PACKET
  refused compose_frame 'No compose session for this window'
  refused compose_frame "$cannot"'a layer has the unknown kind `\"text\"`'
  refused compose_frame "$cannot"'the picture `cap` was not sent'
  echo 'answer compose_picture null'
  echo PACKET
  refused compose_picture "the picture's size does not match its pixels"
  refused compose_picture 'a picture needs its session, id, width and height'
  refused compose_frame "$cannot"'the picture `cap` was not sent'
  echo BATCH
  refused compose_frames 'a request carries 1 to 32 frames'
  refused compose_frame 'a request'"'"'s sequence number is a whole number from 0'
  refused compose_frame 'A request of the export reached the program twice'
  echo 'answer compose_close null'
  echo 'raw compose_flush 0 ""'
  echo 'answer compose_close null'
  refused compose_flush 'No compose session for this window'
)
actual=$(sed -e 's/^raw compose_frame [0-9]* .*/PACKET/' -e 's/^raw compose_frames [0-9]* .*/BATCH/' "$out")
[[ "$actual" == "$expected" ]] || fail "session rows:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
in_log 'compose: studio opened a session at 320x180, 1000000 bit/s, 30 fps over 2 video(s)' || fail "no open line in the log"
((failures == 0)) && echo "compose live: all rows as expected"
exit $((failures > 0))
