#!/usr/bin/env bash
# The teleprompter as a person uses it: turned on from home, it opens; dragged about for two seconds,
# its last place is saved under the screen's name; moved again and the program ended by SIGTERM a
# moment later, that last place is still saved (the exit writes a frame waiting for its pause).
set -uo pipefail
run=$1
binary=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "live teleprompter"; }
source "$here/capture_session.sh"
SWITCH="toggle button,check box,switch,push button"

start_program
# The teleprompter's switch is among the recording's devices.
timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null
xdotool key ctrl+2
click_control "$SWITCH" "Teleprompter"
wait_for 'tp_id=$(window_with_role teleprompter) && is_viewable "$tp_id"' 300 || abort "the teleprompter did not open"

# The saved x of the teleprompter on the one screen Xvfb has ("screen"), once the store wrote it.
saved_x() { stored vestrolux_teleprompter_frames.screen.x; }
moved_to() { eval "$(xdotool getwindowgeometry --shell "$tp_id")"; echo "$X"; }

# Two seconds of moves, one every tenth of a second.
for step in $(seq 20); do
  timeout 5 xdotool windowmove "$tp_id" $((200 + step * 10)) 300
  sleep 0.1
done
wait_for '[[ $(moved_to) -ge 390 ]]' 100 || fail "the window did not follow the moves"
last=$(moved_to)
wait_for '[[ $(saved_x) == "$last" || $(saved_x) == "$last.0" ]]' 200 ||
  fail "the last place ($last) was not saved after the drag: $(saved_x)"

# Moved, and the program told to end 100 ms later: the frame is written on the way out.
timeout 5 xdotool windowmove "$tp_id" 700 320
wait_for '[[ $(moved_to) -ge 690 ]]' 100 || fail "the window did not move again"
sleep 0.1
kill -TERM "$program"
wait_for '! kill -0 "$program" 2>/dev/null' 300 || fail "the program did not end on SIGTERM"
final=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["inline"]["vestrolux_teleprompter_frames"]["screen"]["x"])' "$store_index" 2>/dev/null)
[[ ${final%.0} -ge 690 ]] || fail "the frame moved 100 ms before SIGTERM was lost: $final"
finish "live teleprompter"
