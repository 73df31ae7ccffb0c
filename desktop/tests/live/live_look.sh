#!/usr/bin/env bash
# The picture editor's look panel in the real program, over three open screenshots with long names (one
# whose saved edits are damaged): Tab reaches every tool, control, frame action and the marks list,
# each named for a screen reader; "Colours" then "Sleek Dark" writes the dark backdrop into every
# readable frame's row and keeps it for new frames while the damaged row stays byte for byte; a
# wallpaper downloads from a stand-in server on 127.0.0.1 ("Downloading, n%", then drawn), and with
# the server stopped another wallpaper says it needs the internet, offers "Retry" and draws its
# substitute meanwhile. The editor is kept in light and dark pictures for a person to look at.
set -uo pipefail
run=$(realpath "$1")
host=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} ${server:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "look panel live"; }
source "$here/capture_session.sh"
out=$shots
data=$XDG_DATA_HOME/com.vestrolux.desktop
media=$data/media
serve=$home/server
mkdir -p "$media" "$serve/files" "$(dirname "$store_index")"

# Three screenshots with names far longer than a strip tile, opened in the editor together.
label() { echo "Quarterly planning board with every column open and the sidebar pinned, take $1"; }
for n in 1 2 3; do
  convert -size 640x400 xc:'#f4f4f5' -fill '#3b82f6' -draw "rectangle 40,40 600,110" \
    -fill '#a1a1aa' -draw "rectangle 40,150 $((200 + n * 100)),360" "$media/shot-$n.png"
done
python3 - "$store_index" "$media" "$(label 1)" "$(label 2)" "$(label 3)" <<'PY'
import base64, json, sys, time
index, media = sys.argv[1:3]
labels = sys.argv[3:6]
now = int(time.time() * 1000)
history, open_set = [], []
for n, label in enumerate(labels, 1):
    id = f"shot-{n}"
    history.append({"id": id, "url": "", "label": label, "filename": label, "file": f"{id}.png",
                    "capturedAt": now - (4 - n) * 60_000})
    data = base64.b64encode(open(f"{media}/{id}.png", "rb").read()).decode()
    open_set.append({"id": id, "url": "", "label": label, "dataUrl": "data:image/png;base64," + data,
                     "filename": label})
inline = {"vestrolux_history": history[::-1], "captured_screenshots": open_set,
          "captured_screenshots_count": 3, "vestrolux_theme": "light",
          "vestrolux_launch_at_login_default_applied": True}
json.dump({"inline": inline, "spilled": {}}, open(index, "w"))
PY
# The middle frame's saved edits cannot be read: they must never be overwritten.
damaged='{"config":{"type":"solid"},"annotations":['
sqlite3 "$data/edits.sqlite" \
  "CREATE TABLE recording_edits (id TEXT PRIMARY KEY, edits TEXT NOT NULL, history TEXT, updated_at INTEGER NOT NULL) WITHOUT ROWID;
   CREATE TABLE picture_edits (id TEXT PRIMARY KEY, edits TEXT NOT NULL, updated_at INTEGER NOT NULL) WITHOUT ROWID;
   PRAGMA user_version = 1;
   INSERT INTO picture_edits VALUES ('shot-2', '$damaged', 1);"

# Two wallpapers the stand-in server can hand out: Tidal Silk a bright magenta picture (told apart at
# once from its substitute, a dark teal gradient), Apricot Dunes never asked for while the server runs.
# A fixed seed: unseeded, the plasma's colours wander from run to run, now and then past the pixel
# check's bounds (every pixel of this one is within them).
convert -seed 2 -size 1600x1000 plasma:magenta-magenta -quality 100 "$serve/files/tidal-silk.webp"
convert -size 1600x1000 xc:magenta "$serve/files/apricot-dunes.webp"
python3 - "$serve" "$home/wallpapers.json" <<'PY'
import hashlib, json, os, sys
def entry(name):
    data = open(os.path.join(sys.argv[1], "files", name), "rb").read()
    return {"download": name, "bytes": len(data), "sha256": hashlib.sha256(data).hexdigest()}
json.dump([entry("tidal-silk.webp"), entry("apricot-dunes.webp")], open(sys.argv[2], "w"))
PY
python3 "$here/../models/download_server.py" "$serve" &
server=$!
wait_for '[[ -s $serve/port ]]' || abort "the stand-in server did not start"
export VX_TEST_SERVER=http://127.0.0.1:$(cat "$serve/port") VX_TEST_WALLPAPERS=$home/wallpapers.json

row() { sqlite3 "$data/edits.sqlite" "SELECT edits FROM picture_edits WHERE id = '$1'" 2>/dev/null; }
# "type colour" of a row's backdrop, as stored.
backdrop_of() { row "$1" | python3 -c '
import json, sys
text = sys.stdin.read().strip()
config = json.loads(text).get("config", {}) if text else {}
print(config.get("type"), config.get("solidColor"))' 2>/dev/null; }
kept() { python3 -c '
import json, sys
v = json.load(open(sys.argv[1])).get("inline", {}).get("backdrop_studio_config") or {}
print(v.get("type"), v.get("solidColor"))' "$store_index" 2>/dev/null; }
keys() { xdotool key --clearmodifiers "$@"; }

binary=$host
start_program
click_control "$BUTTON" "Show all" || abort "home has no Show all"
wait_for 'open_set=$(atspi dump | grep -o "3 screenshots are open in the picture studio[^'"'"']*" | head -1) && [[ -n $open_set ]]' 300 ||
  abort "the library does not offer the open screenshots: $(atspi dump | grep -v "^'\(section\|paragraph\)" | head -30)"
[[ -n $open_set ]] || abort "no button for the open screenshots: $(atspi dump | grep -i open | head -5)"
click_control "push button" "$open_set" || abort "the open set's button could not be pressed"
wait_for "atspi center image '$(label 1)' >/dev/null" 600 || abort "no canvas named after the first frame: $(atspi text | tail -5)"
studio_id=$(window_with_role studio)
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
snap light

echo "-- Tab reaches every tool, control, frame action and the marks list, each named"
names=$home/tabbed
read -r x y <<<"$(atspi center image "$(label 1)")"
move_pointer "$x" "$y" && xdotool click 1
keys Escape
# Round once: the first control comes back. One look at the focus a press, in one process for the walk.
timeout 300 /usr/bin/python3 "$here/atspi.py" tab 90 >"$names" 2>/dev/null
for want in Select Step Text Blur Pen Highlight Box Ellipse Arrow Spotlight Magnify "Save PNG" Copy \
  "Export all (ZIP)" Backdrop Layout Frame Shapes Watermark Colours Wallpapers Texture Grain Marks \
  "$(label 1)" "Duplicate $(label 2)" "Duplicate $(label 3)"; do
  grep -qxF -- "$want" "$names" || fail "Tab never reaches '$want': $(paste -sd'|' "$names")"
done
grep -qx '' "$names" && fail "Tab reaches a control with no name: $(paste -sd'|' "$names")"

echo "-- Colours, Sleek Dark: every readable frame's row and the kept look turn solid #18181b"
click_control "radio button" Colours || abort "no Colours in the backdrop fill"
click_control "push button,toggle button" "Sleek Dark" || abort "no Sleek Dark among the colours: $(atspi text | tail -8)"
wait_for '[[ $(backdrop_of shot-1) == "solid #18181b" && $(backdrop_of shot-3) == "solid #18181b" ]]' 600 ||
  fail "the rows do not hold the dark backdrop: $(backdrop_of shot-1) / $(backdrop_of shot-3)"
wait_for '[[ $(kept) == "solid #18181b" ]]' 300 || fail "backdrop_studio_config is not the dark backdrop: $(kept)"
[[ $(row shot-2) == "$damaged" ]] || fail "the unreadable row changed: $(row shot-2)"
snap sleek-dark

# The colour at a point of the canvas given as a fraction of its width and height, "r g b".
read -r cx cy cw ch <<<"$(atspi box image "$(label 1)")"
pixel() {
  import -window root -crop "1x1+$((cx + cw * $1 / 1000))+$((cy + ch * $2 / 1000))" +repage txt:- 2>/dev/null |
    tail -1 | sed -E 's/.*\(([0-9.]+),([0-9.]+),([0-9.]+).*/\1 \2 \3/' | awk '{printf "%d %d %d\n", $1, $2, $3}'
}
# The left padding, halfway down: backdrop only.
magenta() { read -r r g b <<<"$(pixel 30 500)"; ((r > 170 && g < 95 && b > 140)); }

echo "-- Wallpapers, Tidal Silk: downloading with its share, then drawn"
touch "$serve/slow"
click_control "radio button" Wallpapers || abort "no Wallpapers in the backdrop fill"
click_control "push button,toggle button" "Tidal Silk" || abort "no Tidal Silk in the grid: $(atspi text | tail -8)"
atspi waittext '^Downloading, [0-9]+%$' 18 >/dev/null || fail "no download share shown: $(atspi text | tail -8)"
snap downloading
rm -f "$serve/slow"
wait_for '[[ -f $data/wallpapers/tidal-silk.webp ]]' 900 || fail "the wallpaper was not kept: $(ls "$data/wallpapers" 2>&1)"
wait_for magenta 600 || fail "the wallpaper is not drawn: $(pixel 30 500) at the left padding"
snap wallpaper

echo "-- Server stopped: Apricot Dunes needs the internet, offers Retry, and its substitute is drawn"
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
server=
click_control "push button,toggle button" "Apricot Dunes" || abort "no Apricot Dunes in the grid"
atspi waittext '^Apricot Dunes downloads the first time it is used. Connect to the internet to get it.' 18 >/dev/null ||
  fail "no offline words: $(atspi text | tail -10)"
atspi center "push button" Retry >/dev/null || fail "no Retry beside the offline words"
# The substitute: the wallpaper's own two stops, dark greens, not the magenta picture before it.
wait_for '! magenta' 300 || fail "the picture before stays drawn"
read -r r g b <<<"$(pixel 30 500)"
((g > r && g > b)) || fail "the substitute is not its green stops: $r $g $b"
snap offline

echo "-- Shapes, Add Ring, a press on the canvas's left padding: the ring is placed there, behind the card"
click_control "push button" Shapes || abort "no Shapes group"
click_control "push button,toggle button" "Add Ring" || abort "no Add Ring in the library"
atspi waittext '^Click the canvas to place the shape.$' 18 >/dev/null || fail "no note to place the shape: $(atspi text | tail -6)"
move_pointer $((cx + cw * 40 / 1000)) $((cy + ch / 2)) && xdotool click 1
ring() { row shot-1 | python3 -c '
import json, sys
for s in json.loads(sys.stdin.read()).get("shapes", []):
    print(s["type"], s["placement"], round(s["x"], 2), round(s["y"], 2))' 2>/dev/null | paste -sd, -; }
# One screen pixel is about 0.001 of the canvas: the press was at 0.04 across and halfway down.
ring_there() { read -r kind layer rx ry <<<"$(ring)"; [[ $kind == ring && $layer == behind ]] &&
  python3 -c 'import sys; x, y = map(float, sys.argv[1:]); sys.exit(not (0.03 < x < 0.05 and 0.48 < y < 0.52))' "$rx" "$ry"; }
wait_for ring_there 600 || fail "the ring is not where the press was: $(ring)"
atspi center "list item,option" Ring >/dev/null || fail "the marks list does not name the ring"
snap ring

echo "-- A drag on the picture away from the marks moves the card; Reset position & size puts it back"
placement() { row shot-1 | python3 -c '
import json, sys
t = json.loads(sys.stdin.read()).get("transform") or {}
print(round(t.get("offsetX", 0), 2), round(t.get("offsetY", 0), 2), t.get("scale", 1))' 2>/dev/null; }
keys Escape Escape
from_x=$((cx + cw * 6 / 10)) from_y=$((cy + ch * 6 / 10))
move_pointer "$from_x" "$from_y" && xdotool mousedown 1
for step in 1 2 3 4 5 6; do move_pointer $((from_x + step * cw / 60)) "$from_y"; done
xdotool mouseup 1
# Moved by a tenth of the canvas's width, to a screen pixel.
wait_for 'read -r ox oy os <<<"$(placement)"; [[ $oy == 0.0 || $oy == 0 || $oy == -0.0 ]] && [[ $ox == 0.1 || $ox == 0.09 || $ox == 0.11 ]]' 600 ||
  fail "the card did not move by the drag: $(placement)"
snap moved
click_control "push button" Layout || abort "no Layout group"
click_control "push button" "Reset position & size" || fail "no Reset position & size after a move"
wait_for '[[ $(placement) == "0 0 1" ]]' 600 || fail "the card is not back: $(placement)"

echo "-- Crop: the first frame cut to 1:1 in the crop dialog, stored as its crop"
crop_of() { row shot-1 | python3 -c '
import json, sys
c = json.loads(sys.stdin.read()).get("crop") or {}
print(c.get("x"), c.get("y"), c.get("width"), c.get("height"))' 2>/dev/null; }
# The Layout group has canvas shapes of the same names: the backdrop group is opened instead.
click_control "push button" Backdrop
atspi press "$BUTTON" "Crop $(label 1)" >/dev/null || fail "the strip has no Crop for the first frame"
wait_for 'atspi center "radio button" "1:1" >/dev/null' 300 || fail "no crop dialog: $(atspi text | tail -6)"
snap crop-dialog
click_control "radio button" "1:1" && click_control "push button" Apply
wait_for '[[ $(crop_of) == "120 0 400 400" ]]' 600 || fail "the crop is not the centred square: $(crop_of)"
snap cropped

echo "-- The editor in the dark theme"
ground() { import -window root -crop 1x1+1600+960 +repage txt:- 2>/dev/null | tail -1 | grep -o '#[0-9A-F]\{6\}'; }
before=$(ground)
atspi press "$BUTTON" "Theme: System" >/dev/null
atspi press "$BUTTON" "Theme: Light" >/dev/null
wait_for '[[ $(ground) != "$before" ]]' 300 && snap dark || fail "the editor did not turn dark (its ground stayed $before)"
# Each group of the panel in the dark theme, kept for a person to look at.
# (A group's button closes it when it is the open one: Backdrop, open here, comes last.)
for group in Layout Frame "Text & marks" Watermark; do
  click_control "push button" "$group" && snap "dark-${group//[^A-Za-z]/}"
done
click_control "push button" Backdrop && click_control "radio button" "Custom gradient" && snap dark-gradient

finish "look panel live"
