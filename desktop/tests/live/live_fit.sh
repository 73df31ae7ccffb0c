#!/usr/bin/env bash
# What the capture windows show stays inside them, in the real program: home with a full Recents of long
# names (light and dark), whose footer links stay on screen with nothing past the window's right edge;
# and the outcome popup's failure line after Share, which this platform refuses. Only a real layout
# shows these, so they are looked at here; the pictures are kept in the output folder for review by eye.
set -uo pipefail
run=$1
binary=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} 2>/dev/null; rm -rf "$home"' EXIT
rm -rf "$out" && mkdir -p "$out"
source "$here/capture_session.sh"
abort() { fail "$*"; finish "live fit"; }

# Eight screenshots with names far longer than a tile, their files in the captures folder.
own=$XDG_DATA_HOME/com.vestrolux.desktop/media
mkdir -p "$own" "$(dirname "$store_index")"
python3 - "$store_index" "$own" "$here/picture.png" <<'PY'
import json, shutil, sys, time
index, own, picture = sys.argv[1:4]
now = int(time.time() * 1000)
history = []
for n in range(1, 9):
    shutil.copy(picture, f"{own}/shot-{n}.png")
    label = f"Quarterly planning board with every column open, take {n}"
    history.append({"id": f"shot-{n}", "url": "", "label": label, "filename": label,
                    "file": f"shot-{n}.png", "capturedAt": now - (9 - n) * 60_000})
inline = {"vestrolux_history": history, "vestrolux_theme": "light",
          "vestrolux_launch_at_login_default_applied": True}
json.dump({"inline": inline, "spilled": {}}, open(index, "w"))
PY

# "x y width height" of an X window.
frame_of() {
  timeout 5 xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print x, y, w, h}'
}
# Every showing control of the window titled $1 whose box leaves the X window $2, one a line.
outside() {
  local frame
  frame=$(frame_of "$2")
  ATSPI_WINDOW=$1 atspi dump | python3 -c '
import re, sys
x, y, w, h = map(int, sys.argv[1].split())
lines = sys.stdin.readlines()
if not lines:
    print("(no controls found in the window)")
for line in lines:
    m = re.search(r"(-?\d+),(-?\d+) (\d+)x(\d+)$", line)
    if not m or line.startswith(("\x27frame\x27", "\x27document web\x27", "\x27scroll pane\x27")):
        continue
    bx, by, bw, bh = map(int, m.groups())
    if bw and bh and (bx < x or by < y or bx + bw > x + w + 1 or by + bh > y + h + 1):
        print(line.rstrip())
' "$frame"
}
# Home with its eight recents, in the theme $1: the footer on screen, nothing outside the window.
look_at_home() {
  local theme=$1 shown left
  # Each look walks the accessibility tree, which takes a while: a hundred of them, not the usual 600.
  wait_for '[[ $(ATSPI_WINDOW=Vestrolux atspi dump | grep -c "take [1-8], ") -ge 8 ]]' 100
  shown=$(ATSPI_WINDOW=Vestrolux atspi dump | grep -c "take [1-8], ")
  snap "home-$theme"
  for link in "How-To Videos" "v0.4.0"; do
    atspi center "push button" "$link" >/dev/null || fail "$theme: the footer's '$link' is not showing"
  done
  left=$(outside Vestrolux "$home_id")
  [[ -z $left ]] || fail "$theme: controls outside the home window:"$'\n'"$left"
  ((shown == 8)) || fail "$theme: $shown of the eight recents showing"
}

start_program
xdotool windowactivate --sync "$home_id" 2>/dev/null
look_at_home light
click_control "$BUTTON" "Theme: Light"
wait_for '[[ $(stored vestrolux_theme) == \"dark\" ]]' || fail "the theme button did not choose Dark"
wait_for '[[ $(theme_variant "$home_id") == dark ]]' || fail "home was not themed dark"
look_at_home dark
# Recording adds the device rows: the body scrolls, and nothing in it is squeezed to fit.
click_control "radio button" "Recording"
wait_for 'box=$(ATSPI_WINDOW=Vestrolux atspi dump | grep "^.push button. .Start Recording")' || fail "no Start Recording"
snap home-dark-recording
height=$(sed -E 's/.* [0-9]+x([0-9]+)$/\1/' <<<"${box:-}")
((${height:-0} >= 30)) || fail "Start Recording is squeezed to ${height:-?} pixels high"
atspi center "push button" "How-To Videos" >/dev/null || fail "recording: the footer is not showing"
click_control "radio button" "Screenshot"

# The popup after a screenshot: Share is refused here, and the refusal is read inside the popup.
click_control "$BUTTON" "Display"
click_control "$BUTTON" "Take Screenshot"
wait_for 'id=$(window_with_role tray) && is_viewable "$id"' || abort "no outcome popup after the screenshot"
tray_id=$(window_with_role tray)
click_control "push button" "Share"
line=""
wait_for 'line=$(ATSPI_WINDOW="Vestrolux Panel" atspi extents "not available on Linux")' ||
  { snap popup-share; abort "no failure line after Share"; }
snap popup-share
read -r lx ly lw lh <<<"$line"
read -r tx ty tw th <<<"$(frame_of "$tray_id")"
((lx >= tx && ly >= ty && lx + lw <= tx + tw + 1 && ly + lh <= ty + th + 1)) ||
  fail "the Share failure line ($line) is not inside the popup ($tx $ty $tw $th)"
left=$(outside "Vestrolux Panel" "$tray_id")
[[ -z $left ]] || fail "controls outside the popup:"$'\n'"$left"

# The about box, from home's version link: the icon clear of the heading, everything inside the box.
ATSPI_WINDOW="Vestrolux Panel" click_control "push button" "Close"
wait_for '! is_viewable "$tray_id" 2>/dev/null' || fail "the popup did not close"
show_home
xdotool windowactivate --sync "$home_id" 2>/dev/null
ATSPI_WINDOW=Vestrolux click_control "push button" "v0.4.0"
wait_for 'id=$(window_with_role about) && is_viewable "$id"' || abort "the version link opened no about box"
about_id=$(window_with_role about)
wait_for '[[ $(ATSPI_WINDOW="About Vestrolux" atspi dump) == *"'"'heading' 'Vestrolux'"'"* ]]' ||
  fail "no heading in the about box"
snap about
# The icon is a picture without a name, which the accessibility tree leaves out: its edge is found in
# the picture of the screen, counting the rows of plain background between it and the heading's box.
heading=$(ATSPI_WINDOW="About Vestrolux" atspi dump | sed -nE "s/^'heading' 'Vestrolux' (-?[0-9]+),(-?[0-9]+) ([0-9]+)x([0-9]+)$/\1 \2 \3 \4/p" | head -1)
gap=none
if [[ -n $heading ]]; then
  read -r hx hy hw _ <<<"$heading"
  gap=$(convert "$out/about.png" -crop "1x60+$((hx + hw / 2))+$((hy - 60))" +repage txt:- | python3 -c '
import re, sys
rows = [re.search(r"#[0-9A-Fa-f]{6}", line).group(0) for line in sys.stdin if not line.startswith("#")]
background = rows[-1]
plain = 0
for colour in reversed(rows):
    if colour != background:
        break
    plain += 1
print(plain if plain < len(rows) else "none")
')
fi
[[ $gap != none ]] && ((gap >= 8)) || fail "the about icon is $gap pixels from its heading"
left=$(outside "About Vestrolux" "$about_id")
[[ -z $left ]] || fail "controls outside the about box:"$'\n'"$left"

end_program
finish "live fit"
