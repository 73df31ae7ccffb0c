#!/usr/bin/env bash
# A take's preview in the outcome popup on a plain X session (no compositing manager): a moving
# picture is recorded, and once Play is clicked the preview plays: its picture (a running counter)
# changes, as a person watching it would see.
set -uo pipefail
run=$1
binary=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${player:-} ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
no_compositor=1
abort() { fail "$*"; finish "live video"; }
source "$here/capture_session.sh"

start_program
# Something that moves while the take runs: a test pattern whose counter changes every second.
SDL_AUDIODRIVER=dummy ffplay -loglevel quiet -an -f lavfi -i testsrc=size=600x400:rate=30 -left 1200 -top 500 \
  -noborder >/dev/null 2>&1 &
player=$!
timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null
xdotool key ctrl+2
click_control "$BUTTON" "Start Recording"
wait_for 'panel_id=$(window_with_role panel) && is_viewable "$panel_id"' 200 || abort "the recording panel did not open"
# Four seconds of take time: enough for the counter to change several times.
recording_since=$SECONDS
wait_for '((SECONDS - recording_since >= 4))'
click_control "push button" "Stop"
wait_for 'tray_id=$(window_with_role tray) && is_viewable "$tray_id"' || abort "no popup after the recording"

# The preview's part of the screen: the popup's top 140 pixels.
preview() {
  import -window root "$shots/$1-screen.png" &&
    convert "$shots/$1-screen.png" -crop "${WIDTH}x140+$X+$Y" +repage "$shots/$1.png"
}
eval "$(xdotool getwindowgeometry --shell "$tray_id")"
click_control "$BUTTON" "Play"
wait_for 'atspi center "$BUTTON" "Pause" >/dev/null' 200 || fail "Play did not turn into Pause"
preview first
# The recorded counter changes every second and its colour bar moves: a playing preview differs from
# its first look within a few seconds, by more than the badge's time text alone (under 200 pixels).
changed() {
  preview later || return 1
  local pixels
  pixels=$(compare -metric AE "$shots/first.png" "$shots/later.png" null: 2>&1)
  ((${pixels%%.*} > 200))
}
wait_for changed 30 || fail "the preview's picture did not change while it played"
finish "live video"
