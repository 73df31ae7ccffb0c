#!/usr/bin/env bash
# The timeline's clip pictures in the real program on a full-HD take written as the recorder writes one
# (a key frame every two seconds): the clip shows the take's pictures, not its bare colour. The clip is
# then selected the way a screen reader or the keyboard does (a click with no pointer press before it),
# which shows its transition library.
#   live_clip_pictures.sh HOST
set -uo pipefail
host=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "clip pictures live"; }
source "$here/capture_session.sh"
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
mkdir -p "$media"
# Colour bars that move: every picture of the take has many colours, the bare clip a few.
ffmpeg -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=30:d=10" -c:v libx264 -preset veryfast -g 60 \
  -pix_fmt yuv420p -movflags +faststart "$media/rec-pics.mp4" || abort "no take"

open_studio_on rec-pics
name="Recording 0:00.0–0:10.0"
wait_for 'point=$(atspi center "toggle button" "$name")' 600 || abort "no clip '$name': $(atspi text | tail -8)"
read -r cx cy <<<"$point"
# The colours in a strip of the clip right of its name, where the pictures are.
clip_colours() {
  import -window root "$shots/timeline.png" 2>/dev/null || return 1
  convert "$shots/timeline.png" -crop "400x10+$((cx + 20))+$((cy - 5))" +repage -format %k info:
}
wait_for '(($(clip_colours || echo 0) > 40))' 600 ||
  fail "the clip shows no pictures of the take ($(clip_colours) colours in its strip)"

echo "-- selected without a pointer, the clip shows its transition library"
atspi press "toggle button" "$name" >/dev/null || fail "the clip cannot be activated"
atspi waittext "^Transition library$" 30 >/dev/null || fail "activating the clip did not select it: no transition library"
[[ $(atspi states "toggle button" "$name") == *pressed* ]] || fail "the activated clip is not shown as selected"
import -window root "$shots/selected.png" 2>/dev/null
finish "clip pictures live"
