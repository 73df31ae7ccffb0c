#!/usr/bin/env bash
# A take recorded from home shows the screen: the real program (started as `make run` does) over a
# moving photo-like screen, a display take started from home's Recording page by keys and a click and
# stopped from the panel; then every frame of the take is checked against root grabs of the same moment
# (take_content.py), outside the program's own windows, which a take leaves out.
#   live_take_content.sh <run.sh> <vestrolux> <vx-moving-screen> root|root-named|window [composited]
# Without a compositing manager the screen's picture is the root window's own (a wallpaper set as the
# root's background), the case that once recorded black from the moment the outline showed.
set -uo pipefail
run=$1
binary=$2
mover=$3
screen_kind=$4
[[ ${5:-} == composited ]] || no_compositor=1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} ${moving:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
source "$here/capture_session.sh"
abort() { fail "$*"; finish live_take_content; }

# The screen moves from before the program starts to after the take ends.
exec {screen_in}> >("$mover" "$screen_kind" 20 "$shots/shown.txt" >"$home/mover.out" 2>&1)
moving=$!
wait_for '[[ $(cat "$home/mover.out" 2>/dev/null) == ready ]]' || abort "the moving screen did not start"

start_program
timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null
xdotool key ctrl+2
click_control "$BUTTON" "Start Recording" || abort "no Start Recording button"
wait_for 'panel_id=$(window_with_role panel) && is_viewable "$panel_id"' 300 || abort "the recording panel did not open"

# Root grabs while the take runs, and where the grabs show what the take leaves out: the program's own
# windows (the outline only along the screen's edges, where it draws its frame) and the pointer.
grabs=$shots/grabs
mkdir -p "$grabs"
mask=$shots/mask.txt
: >"$mask"
for id in $(timeout 5 xdotool search --onlyvisible --pid "$program" 2>/dev/null); do
  [[ $(timeout 5 xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null) == *'"outline"'* ]] && continue
  eval "$(timeout 5 xdotool getwindowgeometry --shell "$id")"
  echo "$((X - 40)) $((Y - 60)) $((WIDTH + 80)) $((HEIGHT + 100))" >>"$mask"
done
echo "0 0 1920 12" >>"$mask"
echo "0 1068 1920 12" >>"$mask"
echo "0 0 12 1080" >>"$mask"
echo "1908 0 12 1080" >>"$mask"
eval "$(xdotool getmouselocation --shell)"
echo "$((X - 32)) $((Y - 32)) 64 64" >>"$mask"
# Grabs of the root four times a second for five and a half seconds, through shared memory as the
# take reads the screen (one `import` can take seconds while the screen moves).
ffmpeg -v error -f x11grab -draw_mouse 0 -framerate 4 -i "$DISPLAY" -t 5.5 "$grabs/%03d.png" ||
  fail "the root could not be grabbed"
import -window root "$shots/recording.png"

click_control "push button" "Stop" || abort "no Stop button on the panel"
recordings() { find "$HOME" -name 'rec-*.mp4' -not -path "$shots/*" 2>/dev/null; }
wait_for '[[ -n $(recordings) ]] && ! is_viewable "$panel_id" 2>/dev/null' 600 || abort "the take was not saved"
take=$(recordings | head -1)
# The file is finished once the program says so in its log.
wait_for 'in_log "pictures written"' 300 || fail "the log does not say the take was finished"
/usr/bin/python3 "$here/take_content.py" "$take" "$grabs" "$mask" "$shots/shown.txt" || fail "the take does not show the screen"
cp "$take" "$shots/" 2>/dev/null
end_program || fail "the program did not end cleanly"
finish live_take_content
