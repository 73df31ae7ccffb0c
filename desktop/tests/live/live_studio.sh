#!/usr/bin/env bash
# The studio in the real program (started as `make run` does): files named to `vestrolux` are brought
# into the library (pictures byte for byte as screenshots, the first video as an imported recording,
# WebM kept as WebM), and files that cannot be opened are named in the alert with nothing written.
set -uo pipefail
run=$(realpath "$1")
binary=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
source "$here/../../../tests/support/file_chooser.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} ${dragger:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "studio live"; }
source "$here/capture_session.sh"
out=$shots
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
files=$home/files
mkdir -p "$files"

# The files a person opens: a picture, two videos, a WebM video, an empty picture and one of junk.
convert -size 640x400 gradient:navy-orange "$files/pic.png"
for name in clip two; do
  ffmpeg -v error -f lavfi -i "testsrc=size=320x240:rate=10:duration=1" -pix_fmt yuv420p "$files/$name.mp4"
done
ffmpeg -v error -f lavfi -i "testsrc=size=352x288:rate=10:duration=1" -c:v libvpx "$files/clip.webm"
: >"$files/empty.png"
head -c 3000 /dev/urandom >"$files/bad.png"

# A value of the store by a Python expression over `v` (the inline values), as JSON.
value() { python3 - "$store_index" "$1" <<'PY'
import json, sys
v = json.load(open(sys.argv[1])).get("inline", {})
try:
    print(json.dumps(eval(sys.argv[2])))
except Exception:
    print("null")
PY
}
imported() { find "$media" -maxdepth 1 -name "imp-*.$1" 2>/dev/null | sort; }
shots_in_media() { find "$media" -maxdepth 1 -name 'shot-*.png' 2>/dev/null | sort; }
alert_says() { atspi waittext "^$1\$" 20 >/dev/null; }

start_program
open_files() { (cd "$files" && bash "$run" "$binary" "$@" >>"$home/program.out" 2>&1); }

echo "-- a picture and two videos named on the command line"
open_files pic.png clip.mp4 two.mp4
wait_for '[[ $(value "v[\"vestrolux_recordings\"][0][\"source\"]") == "\"import\"" ]]' 1200 ||
  abort "no imported recording: $(value 'v.get("vestrolux_recordings")')"
[[ $(imported mp4 | wc -l) == 1 ]] || fail "one video copy expected: $(imported mp4)"
cmp -s "$(imported mp4)" "$files/clip.mp4" || fail "the imported video differs from clip.mp4"
[[ $(shots_in_media | wc -l) == 1 ]] || fail "one picture expected: $(shots_in_media)"
cmp -s "$(shots_in_media)" "$files/pic.png" || fail "the imported picture differs from pic.png"
[[ $(value 'v["vestrolux_history"][-1]["label"]') == '"pic"' ]] || fail "history's last label: $(value 'v["vestrolux_history"][-1]')"
[[ $(value 'v["captured_screenshots"][0]["label"]') == '"pic"' ]] || fail "the picture is not in the open set"
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$files/clip.mp4")
[[ "$(value 'v["vestrolux_recordings"][0]["width"]')x$(value 'v["vestrolux_recordings"][0]["height"]')" == "$size" ]] ||
  fail "the record's size is not $size: $(value 'v["vestrolux_recordings"][0]')"
thumb=$(find "$HOME" -path '*thumbs*' -name "$(basename "$(shots_in_media)" .png).jpg" | head -1)
width=$(identify -format '%w' "$thumb" 2>/dev/null)
[[ -n $width ]] && ((width <= 320)) || fail "the picture's thumbnail is missing or wider than 320: '${width:-}'"
studio_id=$(window_with_role studio)
[[ -n $studio_id ]] || fail "no studio window"
snap video-view

echo "-- a WebM video"
open_files clip.webm
wait_for '[[ -n $(imported webm) ]]' 1200 || fail "no imp-….webm"
# The import ends with its record; only then has it written all it writes.
wait_for '[[ $(value "len(v[\"vestrolux_recordings\"])") == 2 ]]' 100 || fail "no record for the WebM: $(value "v[\"vestrolux_recordings\"]")"
cmp -s "$(imported webm)" "$files/clip.webm" || fail "the WebM copy differs"

echo "-- files that cannot be opened"
media_files() { find "$media" -maxdepth 1 -type f -printf '%f\n' | sort; }
before=$(media_files)
open_files empty.png
alert_says "empty.png is empty." || fail "no alert for empty.png: $(atspi text | tail -5)"
snap empty
open_files bad.png
alert_says "bad.png is not a picture Vestrolux can open." || fail "no alert for bad.png: $(atspi text | tail -5)"
[[ $(media_files) == "$before" ]] ||
  fail "a file that did not open left files behind: $(diff <(echo "$before") <(media_files) | grep '^[<>]')"
snap bad

# Drags the files from a small GTK window (a file manager's part) onto the middle of the studio over
# XDND: the overlay's text must show while they hover; then they are let go.
drag_onto_studio() {
  local ready=$home/drag-ready sx sy x y
  rm -f "$ready"
  /usr/bin/python3 "$here/drag_source.py" "$ready" "$@" 2>>"$home/program.out" &
  dragger=$!
  wait_for '[[ -s $ready ]]' || { fail "the drag source did not show"; return 1; }
  read -r sx sy <"$ready"
  eval "$(xdotool getwindowgeometry --shell "$studio_id")"
  x=$((X + WIDTH / 2)) y=$((Y + HEIGHT / 2))
  move_pointer "$sx" "$sy" && xdotool mousedown 1
  # Small steps first: GTK starts a drag only once the pointer has moved past its threshold.
  for step in 4 8 16 32 64; do move_pointer $((sx + step)) $((sy + step)); done
  for step in 1 2 3 4 5 6 7 8; do move_pointer $((sx + (x - sx) * step / 8)) $((sy + (y - sy) * step / 8)); done
  local over=0
  for wiggle in 1 2 3 4 5 6; do
    move_pointer $((x + wiggle % 2)) "$y"
    atspi waittext "^Drop to edit — video or picture\$" 3 >/dev/null && { over=1; break; }
  done
  ((over)) || fail "no drop overlay while $* hovered: $(atspi text | tail -5)"
  snap "drag-over-$(basename "$1")"
  xdotool mouseup 1
  wait_for '! kill -0 $dragger 2>/dev/null' 100 || fail "the drag of $* did not end"
  kill "$dragger" 2>/dev/null; wait "$dragger" 2>/dev/null
  dragger=
}

# The picture editor shows which screenshots it opened, the first one first.
# The picture editor shows the first open picture as an image named after its label.
editor_opened() {
  local label
  label=$(value 'v["captured_screenshots"][0]["label"]' | tr -d '"')
  wait_for "atspi center image '$label' >/dev/null" 200
}

echo "-- a picture chosen in the file dialog"
convert -size 300x200 gradient:plum-white "$files/chosen.png"
click_control "$BUTTON" "Drop a file here, or choose one"
choose_in_dialog "Open a Video or Picture" "$files/chosen.png"
wait_for '[[ $(value "v[\"captured_screenshots\"][0][\"label\"]") == "\"chosen\"" ]]' ||
  fail "the chosen picture is not first in the open set: $(value 'v.get("captured_screenshots")')"
editor_opened || fail "the picture editor did not open on the chosen picture: $(atspi text | tail -5)"
snap chosen-picture
# A file that cannot be opened brings the library back (with its alert), where files can be dropped.
open_files bad.png
alert_says "bad.png is not a picture Vestrolux can open." || fail "the library did not come back"

echo "-- files dragged over the studio"
# A real XDND drag from another program shows the overlay while it hovers over the library.
studio_id=$(window_with_role studio)
echo "a note" >"$files/notes.txt"
drag_onto_studio "$files/notes.txt"
alert_says "notes.txt is neither a video nor a picture Vestrolux can open." ||
  fail "a dropped notes.txt was not named as unopenable: $(atspi text | tail -5)"
snap dropped-notes
# A dropped picture opens the picture editor on it, first in the open set, as a chosen one does.
convert -size 320x200 gradient:seagreen-white "$files/dropped.png"
drag_onto_studio "$files/dropped.png"
wait_for '[[ $(value "v[\"captured_screenshots\"][0][\"label\"]") == "\"dropped\"" ]]' ||
  fail "the dropped picture is not first in the open set: $(value 'v.get("captured_screenshots")')"
editor_opened || fail "the picture editor did not open on the dropped picture: $(atspi text | tail -5)"
snap dropped-picture

finish "studio live"
