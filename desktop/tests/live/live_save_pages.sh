#!/usr/bin/env bash
# Saving from pages in the real program: home's "Save a Copy" of a recording kept only as a WebM writes
# that WebM under the recording's file name, and the picture editor set to JPEG saves a JPEG of the
# styled frame whose corners are not black.
#   live_save_pages.sh RUN BINARY
set -uo pipefail
run=$(realpath "$1")
binary=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "save pages live"; }
source "$here/capture_session.sh"
out=$shots
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
downloads=$HOME/Downloads
files=$home/files
mkdir -p "$media" "$downloads" "$files" "$(dirname "$store_index")"

# One recording, whose only file is its WebM; the picture editor's export settings chosen as JPEG.
rec=rec-$(date +%s%3N)
ffmpeg -v error -y -f lavfi -i "color=c=0x20b060:s=320x180:r=30:d=1" -c:v libvpx -b:v 200k "$media/$rec.webm" ||
  abort "no WebM fixture"
convert -size 640x400 gradient:navy-orange "$files/pic.png"
/usr/bin/python3 - "$store_index" "$rec" <<'PY'
import json, sys
index, rid = sys.argv[1:3]
record = {"id": rid, "createdAt": int(rid[4:]), "durationMs": 1000, "bytes": 1, "width": 320, "height": 180,
          "source": "screen", "hasAudio": False, "hasWebcam": False, "label": "Quarterly report: Q3!",
          "thumbnailFailed": True, "thumbnailAttempt": 2}
values = {"vestrolux_recordings": [record],
          "vestrolux_shot_export": {"scale": 1, "format": "jpeg", "quality": "high"}}
json.dump({"inline": values}, open(index, "w"))
PY

start_program
echo "-- Save a Copy of a recording with only its WebM writes a .webm"
# The tile's actions show while it has the focus: Tab until it does.
timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null
for _ in $(seq 40); do
  [[ $(atspi focused 2>/dev/null) == *"Quarterly report: Q3!"* ]] && break
  xdotool key --clearmodifiers Tab
done
[[ $(atspi focused 2>/dev/null) == *"Quarterly report: Q3!"* ]] || abort "Tab never reached the recording's tile: $(atspi text | tail -8)"
click_control "push button" "Save a Copy" || abort "no Save a Copy on the recording's tile: $(atspi text | tail -8)"
wait_for '[[ -s $downloads/quarterly-report-q3.webm ]]' 300 ||
  fail "no quarterly-report-q3.webm in Downloads: $(ls -a "$downloads")"
[[ -f $downloads/quarterly-report-q3.webm ]] && { cmp -s "$media/$rec.webm" "$downloads/quarterly-report-q3.webm" ||
  fail "the saved WebM is not the recording's file: $(stat -c '%n %s' "$media/$rec".* "$downloads"/*)"; }
ls "$downloads" | grep -q '\.mp4$' && fail "an MP4 was saved for a recording that has none: $(ls "$downloads")"
snap saved_webm

echo "-- the picture editor set to JPEG saves a JPEG without black corners"
(cd "$files" && bash "$run" "$binary" pic.png >>"$home/program.out" 2>&1)
wait_for 'atspi center "$BUTTON" "Save JPEG" >/dev/null' 600 || abort "no Save JPEG button: $(atspi text | tail -8)"
studio_id=$(window_with_role studio)
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
atspi press "$BUTTON" "Save JPEG" >/dev/null || abort "Save JPEG could not be pressed"
wait_for '[[ -s $downloads/pic-backdrop.jpg ]]' 600 || fail "no pic-backdrop.jpg in Downloads: $(ls -a "$downloads")"
jpeg=$downloads/pic-backdrop.jpg
if [[ -s $jpeg ]]; then
  [[ $(identify -format '%m %w %h' "$jpeg") == "JPEG 704 513" ]] || fail "the saved picture is $(identify "$jpeg" 2>&1)"
  for corner in 0,0 703,0 0,512 703,512; do
    sum=$(convert "$jpeg" -crop "1x1+${corner%,*}+${corner#*,}" +repage -format "%[fx:int(255*(r+g+b))]" info: 2>/dev/null)
    ((${sum:-0} > 60)) || fail "the JPEG's corner at $corner is black (r+g+b ${sum:-unread})"
  done
fi
snap saved_jpeg

end_program || fail "the program did not end"
program=
finish "save pages live"
