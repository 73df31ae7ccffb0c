#!/usr/bin/env bash
# Live, in the real shell: the studio fixture page plays an ffmpeg-made MP4 from the media server to
# its end, fetches it whole and by range, loads a written thumbnail by the asset protocol and reads the
# pointer where xdotool put it; then it restarts the program, which runs its exit sequence and brings
# the home window back.
set -uo pipefail
host=$1
source "$(dirname "$0")/../x11_session.sh"
trap 'kill -9 ${program:-} 2>/dev/null; rm -rf "$home"' EXIT
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
mkdir -p "$media"
ffmpeg -v error -f lavfi -i testsrc=duration=3:size=320x240:rate=25 -pix_fmt yuv420p -c:v libx264 \
  -movflags +faststart "$media/clip.mp4" || { echo "FAIL: ffmpeg could not make the fixture video"; exit 1; }
# The X server puts the pointer back in the middle when its last client leaves, so the pointer moves
# once the program is connected. Should xdotool's move not take, a warp of the X server does the same.
move_pointer() {
  xdotool mousemove "$1" "$2"
  [[ $(xdotool getmouselocation) == "x:$1 y:$2 "* ]] && return 0
  python3 - "$1" "$2" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
display = ctypes.c_void_p(x.XOpenDisplay(None))
root = ctypes.c_ulong(x.XDefaultRootWindow(display))
x.XWarpPointer(display, ctypes.c_ulong(0), root, 0, 0, 0, 0, int(sys.argv[1]), int(sys.argv[2]))
x.XSync(display, 0)
PY
  [[ $(xdotool getmouselocation) == "x:$1 y:$2 "* ]] || fail "the pointer did not move to $1,$2"
}

# The file on the command line opens the studio beside the home window.
"$host" "$media/clip.mp4" >"$home/program.out" 2>&1 &
program=$!
wait_for 'id=$(window_with_role home)' || fail "no home window"
move_pointer 700 300

alive() { kill -0 "$program" 2>/dev/null; }
wait_for 'in_log "LIVE relaunching" || in_log "LIVE script FAIL" || ! alive' 1200 || fail "the studio page did not finish its checks"
alive || fail "the program ended: $(tail -5 "$home/program.out")"
for name in video-ended fetch-range fetch-whole thumb-asset cursor; do
  in_log "LIVE $name ok" || fail "check $name: $(grep "LIVE $name" "$log" || echo missing)"
done
wait_for 'in_log "app: exiting with code 2147483647"' || fail "the restart did not end the loop with the restart code"
if ! wait_for 'in_log "LIVE relaunched ok" || ! alive' 1200; then
  fail "the program did not come back"
  ps -o pid,stat,etime,args --ppid "$program" -p "$program"
  xwininfo -root -tree | grep -iE "vestrolux|home" | head
fi
wait_for 'id=$(window_with_role home) && is_viewable "$id"' || fail "the home window did not come back"
[[ $(grep -c "setup: done" "$log") -ge 2 ]] || fail "the set-up did not run again"
kill -0 "$program" 2>/dev/null || fail "the restarted program is not running"
grep -qE "[0-9a-f]{48}" "$log" && fail "the media server's secret is in the log"

end_program
finish "live media"
