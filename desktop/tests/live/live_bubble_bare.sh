#!/usr/bin/env bash
# The camera bubble on a desktop without a compositing manager: it still opens and shows the mock
# camera's moving picture; what should be see-through around its round face shows black, as the README
# says, and only there: the grey window it stands on, and home beside it, are drawn as they are.
set -uo pipefail
run=$1
binary=$2
helper=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'exec 8>&- 2>/dev/null; kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "live bubble without a compositor"; }
no_compositor=1
source "$here/capture_session.sh"
export VX_LIVE_PRODUCT_PAGES=1
out=$shots

colour_at() { convert "$1" -crop "1x1+$2+$3" +repage -depth 8 -format '%[hex:p{0,0}]' info: | cut -c1-6 | tr A-F a-f; }
# The grey level's spread over a box of a picture: 0 for one flat colour.
spread() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace gray -format "%[fx:standard_deviation]" info: 2>/dev/null
}

# A grey window under everything the program opens, for the bubble to stand on; the bare root is black.
grey=909090
mkfifo "$home/helper-in"
"$helper" "Grey|$grey|1100|500|800|560" <"$home/helper-in" >"$home/helper-ids" &
exec 8>"$home/helper-in"
wait_for '[[ -s $home/helper-ids ]]' || abort "the grey window did not open"

mkdir -p "$(dirname "$store_index")"
echo '{"inline":{"vestrolux_capture_prefs":{"camera":{"on":true},"kind":"recording","mode":"display"}},"spilled":{}}' \
  >"$store_index"
start_program
wait_for 'bubble_id=$(window_with_role bubble) && is_viewable "$bubble_id"' 300 || abort "the bubble did not open"
timeout 5 xdotool windowmove "$bubble_id" 1400 700
wait_for '[[ $(xdotool getwindowgeometry --shell "$bubble_id" | grep -c "^[XY]=\(1400\|700\)$") == 2 ]]' 100 ||
  abort "the bubble did not move onto the grey window"
eval "$(xwininfo -id "$bubble_id" | awk '/Absolute upper-left X/ {print "bx=" $4} /Absolute upper-left Y/ {print "by=" $4}
  /Width:/ {print "bw=" $2} /Height:/ {print "bh=" $2}')"
echo "bubble at ${bx},${by} ${bw}x${bh}"
# The face: the middle half of the bubble, once the camera's picture is in it.
face_live() {
  snap bubble-bare
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1] or 0) > 0.02 else 1)" \
    "$(spread "$out/bubble-bare.png" $((bx + bw / 4)) $((by + bh / 4)) $((bw / 2)) $((bh / 2)))"
}
wait_for face_live 300 || fail "the bubble shows no camera picture without a compositing manager"

# Its corners, outside the round face, are black over the grey window; the grey beside it stays grey.
for corner in "2 2" "$((bw - 3)) 2" "2 $((bh - 3))" "$((bw - 3)) $((bh - 3))"; do
  read -r cx cy <<<"$corner"
  [[ $(colour_at "$out/bubble-bare.png" $((bx + cx)) $((by + cy))) == 000000 ]] ||
    fail "the bubble's corner $cx,$cy is $(colour_at "$out/bubble-bare.png" $((bx + cx)) $((by + cy))), not black"
done
for beside in "$((bx - 20)) $((by + bh / 2))" "$((bx + bw / 2)) $((by + bh + 20))"; do
  read -r gx gy <<<"$beside"
  [[ $(colour_at "$out/bubble-bare.png" "$gx" "$gy") == "$grey" ]] ||
    fail "the grey window beside the bubble at $gx,$gy is $(colour_at "$out/bubble-bare.png" "$gx" "$gy")"
done
eval "$(xwininfo -id "$home_id" | awk '/Absolute upper-left X/ {print "hx=" $4} /Absolute upper-left Y/ {print "hy=" $4}
  /Width:/ {print "hw=" $2} /Height:/ {print "hh=" $2}')"
# Home's middle, where the bubble is not.
((hx + hw / 2 < bx || hx + hw / 2 >= bx + bw || hy + hh / 2 < by || hy + hh / 2 >= by + bh)) ||
  abort "the bubble covers home's middle"
[[ $(colour_at "$out/bubble-bare.png" $((hx + hw / 2)) $((hy + hh / 2))) != 000000 ]] ||
  fail "the screen went black beyond the bubble"
python3 -c "import sys; sys.exit(0 if float(sys.argv[1] or 0) > 0.02 else 1)" \
  "$(spread "$out/bubble-bare.png" "$hx" "$hy" "$hw" "$hh")" || fail "home is drawn as one flat colour"
finish "live bubble without a compositor"
