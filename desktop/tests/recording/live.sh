#!/usr/bin/env bash
# Recording through vx-cmd sessions on a real X server with a window manager: a window painting a
# time code is recorded as a display, an area and a window; the files are read back with ffprobe.
# No sound server is reachable, so the countdown warns once and counts on.
set -uo pipefail
# The system's Python for the scripts here: it starts at once, where a version manager's shim on the
# PATH takes a quarter of a second a call.
python3() { /usr/bin/python3 "$@"; }
vx=$1
timecode=$2
here=$(dirname "$0")
home=$(mktemp -d)
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config TMPDIR=$home/tmp
export PULSE_SERVER=unix:$home/no-sound-server
mkdir -p "$TMPDIR"
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
out=$home/session.out
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
wait_for() {
  for _ in $(seq 600); do
    eval "$1" && return 0
    sleep 0.05
  done
  return 1
}
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  [[ -n ${wm_pid:-} ]] && kill "$wm_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

source "$here/../../../tests/support/window_manager.sh"
start_window_manager "$home" || { echo "FAIL: openbox did not start"; exit 1; }

# A window that paints its time code, held open by a pipe: closing the pipe closes the window.
open_timecode() {  # open_timecode <name> <x> <y> <w> <h> [still]
  mkfifo "$home/$1.in"
  "$timecode" "${@:2}" <"$home/$1.in" >"$home/$1.id" 2>"$home/$1.origin" &
  pids+=($!)
  eval "pid_$1=$!"
  eval "exec {fd_$1}>\"$home/$1.in\""
  wait_for "[[ -s $home/$1.id ]]" || fail "window $1 did not open"
}
# Sessions started later hold the pipe too, so the window is closed by ending its program.
close_timecode() { eval "kill \$pid_$1"; }

session() { "$vx" --session | sed -u 's/^[0-9]* //' >"$out"; }
timed_session() { "$vx" --session >"$out"; }
has() { grep -qxF -- "$1" "$out" || fail "no line: $1"$'\n'"$(sed 's/^/    /' "$out")"; }
line_ms() { grep -F -- "$1" "$out.timed" | head -n 1 | cut -d' ' -f1; }
probe() { ffprobe -v error -select_streams v -show_entries "stream=$2" -of default=nw=1 "$1"; }
request() {  # request <id> <target json> [extra members]
  printf '{"request":{"id":"%s","target":%s,"fps":30,"telemetry":false%s}}' "$1" "$2" "${3:-}"
}

open_timecode main 200 200 640 360
wait_for '"$vx" capture_targets "{}" | grep -q "\"title\":\"Timecode\""' || fail "the window is not a target"

# 1. A display take with a pause: the state sequence, the result, the file.
timed_session <<S
recording_status
recording_stop
recording_pause
recording_start {"request":{"id":"bad","target":{"kind":"display"}}}
recording_start $(request take1 '{"kind":"display","id":1}')
recording_status
sleep 1000
recording_pause
sleep 2000
recording_resume
sleep 1000
recording_stop
S
sed 's/^[0-9]* //' "$out" >"$out.plain"
cp "$out" "$out.timed"
mv "$out.plain" "$out"
has 'answer recording_status {"state":"idle","id":null,"elapsedMs":0}'
has 'failure recording_stop {"kind":"invalid","message":"nothing is recording"}'
has 'failure recording_pause {"kind":"invalid","message":"no recording is running to pause or resume"}'
grep -q '^rejected recording_start invalid args `request`' "$out" || fail "a bad request was not refused: $(cat "$out")"
for tick in 3 2 1; do has "event countdown://tick $tick"; done
has 'answer recording_start {"state":"recording","id":"take1","elapsedMs":0}'
grep -q '^answer recording_status {"state":"recording","id":"take1","elapsedMs":[0-9]*}$' "$out" || fail "status while recording"
states=$(grep '^event recording://state' "$out" | sed -E 's/"elapsedMs":[0-9]+/"elapsedMs":N/' | cut -d' ' -f3-)
expected='{"state":"recording","id":"take1","elapsedMs":N}
{"state":"paused","id":"take1","elapsedMs":N}
{"state":"recording","id":"take1","elapsedMs":N}
{"state":"stopping","id":"take1","elapsedMs":N}
{"state":"idle","id":null,"elapsedMs":N}'
[[ $states == "$expected" ]] || fail "state events: $states"
result=$(grep '^answer recording_stop ' "$out" | cut -d' ' -f3-)
[[ $result =~ ^\{\"id\":\"take1\",\"name\":\"take1.mp4\",\"telemetryName\":null,\"bytes\":[1-9][0-9]*,\"durationMs\":[0-9]+,\"geometry\":\{\"cursorEmbedded\":true,\"surface\":\"monitor\",\"frameWidth\":1920,\"frameHeight\":1080\},\"hasAudio\":false\}$ ]] \
  || fail "result: $result"
file=$media/take1.mp4
[[ -f $file && ! -e $file.partial ]] || fail "the take's file is not there alone: $(ls "$media")"
[[ $(probe "$file" codec_name,profile,pix_fmt,color_space,color_primaries,color_transfer,color_range,width,height | sort | tr '\n' ' ') == \
  "codec_name=h264 color_primaries=bt709 color_range=tv color_space=bt709 color_transfer=bt709 height=1080 pix_fmt=yuv420p profile=Main width=1920 " ]] \
  || fail "stream: $(probe "$file" codec_name,profile,pix_fmt,color_space,color_range,width,height | tr '\n' ' ')"
grep -q moof "$file" && fail "the finished file is still fragmented"
# durationMs is the wall time from the start's answer to the stop, less the pause.
t_start=$(line_ms 'answer recording_start')
t_pause=$(line_ms 'answer recording_pause {')
t_resume=$(line_ms 'answer recording_resume')
t_stop=$(line_ms '"state":"stopping"')
duration=$(sed -E 's/.*"durationMs":([0-9]+).*/\1/' <<<"$result")
expected_ms=$(((t_stop - t_start) - (t_resume - t_pause)))
((duration > expected_ms - 50 && duration < expected_ms + 50)) || fail "durationMs $duration, wall less pause $expected_ms"
video_ms=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file" | awk '{printf "%d", $1 * 1000}')
((video_ms > duration - 40 && video_ms < duration + 40)) || fail "video lasts $video_ms ms, durationMs $duration"
# The time code runs forward in every picture, and jumps by the pause once.
main_id=$(cat "$home/main.id")
ax=$(xwininfo -id "$main_id" | awk '/Absolute upper-left X/ {print $NF}')
ay=$(xwininfo -id "$main_id" | awk '/Absolute upper-left Y/ {print $NF}')
ffmpeg -v error -i "$file" -vf "crop=640:100:$ax:$((ay + 40)),scale=16:1:flags=area,format=gray" -f rawvideo - >"$home/codes"
python3 - "$home/codes" <<'P' || fail "the time code does not show the pause cut once with pictures in order"
import sys
data = open(sys.argv[1], 'rb').read()
codes = [sum(1 << (15 - i) for i in range(16) if data[n + i] > 128) for n in range(0, len(data) - 15, 16)]
steps = [b - a for a, b in zip(codes, codes[1:])]
sys.exit(0 if all(s >= 0 for s in steps) and sum(1 for s in steps if s > 1500) == 1 else 1)
P

# 1b. The first picture after a resume comes within one frame interval and 50 ms of it, on a display
# and on an area, after pauses of 1 s and 2 s.
origin=$(awk '/^origin/ {print $2}' "$home/main.origin")
for row in "display|{\"kind\":\"display\",\"id\":1}|crop=640:100:$ax:$((ay + 40))" \
  "area|{\"kind\":\"display\",\"id\":1,\"region\":{\"x\":$ax,\"y\":$((ay + 40)),\"width\":640,\"height\":100}}|"; do
  IFS='|' read -r kind target crop <<<"$row"
  gaps=$(python3 "$here/resume_gap.py" "$vx" "resume-$kind" "$target" "$media" "$origin" "$crop") \
    || fail "$kind: the take with pauses: $gaps"
  for gap in $gaps; do
    [[ $gap =~ ^[0-9]+$ ]] && ((gap <= 1000 / 30 + 50)) || fail "$kind: the first picture after a resume came $gap ms after it"
  done
done

# 2. An area of the display with an odd height: its pixels exactly (the last row left out of the
# even picture), `region` in the result, and a telemetry viewport of the picture's size.
session <<S
recording_start {"request":{"id":"area","target":{"kind":"display","id":1,"region":{"x":200,"y":200,"width":320,"height":181}},"fps":30,"telemetry":true}}
sleep 700
recording_stop
S
grep -q '^answer recording_stop .*"frameWidth":320,"frameHeight":180,"region":{"x":200.0,"y":200.0,"width":320.0,"height":181.0}},' "$out" \
  || fail "area result: $(grep recording_stop "$out")"
python3 - "$media/area.telemetry.json" <<'P' || fail "the area's viewport is not the picture's size: $(head -c 300 "$media/area.telemetry.json")"
import json, sys
viewport = json.load(open(sys.argv[1]))["viewports"][0]
sys.exit(0 if (viewport["innerWidth"], viewport["innerHeight"]) == (320, 180) else 1)
P

# 3. A window that closes during its take: one notice's worth of events, the reason, the end.
open_timecode gone 900 300 400 300
gone_id=$(cat "$home/gone.id")
mkfifo "$home/s.in"
"$vx" --session <"$home/s.in" | sed -u 's/^[0-9]* //' >"$out" &
session_pid=$!
exec 8>"$home/s.in"
printf '%s\n' "recording_start $(request gone "{\"kind\":\"window\",\"id\":$gone_id}")" >&8
wait_for 'grep -q "^answer recording_start" "$out"' || fail "window take did not start: $(cat "$out")"
close_timecode gone
# Without windows to take the stop request, the studio is asked to open for it (no shell here).
log=$XDG_CACHE_HOME/com.vestrolux.desktop/logs/vestrolux.log
wait_for 'grep -q "could not open the studio to stop the recording" "$log"' || fail "no stop request after the window closed"
printf '%s\n' 'recording_stop' >&8
exec 8>&-
wait "$session_pid"
[[ $(grep -c "the recording stream ended by itself: The window being recorded was closed." "$log") == 1 ]] \
  || fail "the stream's end was not reported once"
grep -q '^answer recording_stop .*"surface":"window".*"interrupted":"The window being recorded was closed."}$' "$out" \
  || fail "closed window: $(grep recording_stop "$out")"

# 3b. A window take with pointer telemetry: positions are told from the window's corner on the desktop,
# wherever the window lies.
frame=$("$vx" capture_target_info "{\"kind\":\"window\",\"id\":$main_id}" |
  python3 -c 'import json,sys; t=sys.stdin.read(); f=json.loads(t[t.index("{"):])["frame"]; print(int(f["x"]), int(f["y"]))')
read -r fx fy <<<"$frame"
[[ -n ${fy:-} ]] || fail "no frame for the time code window: $frame"
mkfifo "$home/t.in"
"$vx" --session <"$home/t.in" | sed -u 's/^[0-9]* //' >"$out" &
pointer_session=$!
exec 7>"$home/t.in"
printf '%s\n' "recording_start {\"request\":{\"id\":\"pointer\",\"target\":{\"kind\":\"window\",\"id\":$main_id},\"fps\":30,\"telemetry\":true}}" >&7
wait_for 'grep -q "^answer recording_start" "$out"' || fail "the telemetry take did not start: $(cat "$out")"
xdotool mousemove $((fx + 100)) $((fy + 50))
printf '%s\n' 'sleep 500' 'recording_stop' >&7
exec 7>&-
wait "$pointer_session"
grep -q '^answer recording_stop .*"telemetryName":"pointer.telemetry.json"' "$out" || fail "telemetry take: $(grep recording_stop "$out")"
python3 - "$media/pointer.telemetry.json" <<'P' || fail "the pointer is not told from the window's corner: $(head -c 600 "$media/pointer.telemetry.json")"
import json, sys
moves = [(e["x"], e["y"]) for e in json.load(open(sys.argv[1]))["events"] if e["kind"] == "move"]
sys.exit(0 if (100, 50) in moves else 1)
P

# 4. A session that ends during a take leaves a plain file that plays.
session <<S
recording_start $(request atexit '{"kind":"display","id":1}')
sleep 800
S
[[ -f $media/atexit.mp4 ]] || fail "no file after a session ended mid-take"
grep -q moof "$media/atexit.mp4" && fail "the file left at exit is fragmented"
frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$media/atexit.mp4")
# More than the first picture decodes: the file was closed properly, not cut after its header. (How
# many pictures 800 ms gives depends on the machine's speed: a sanitizer build makes only a few.)
((${frames:-0} > 1)) || fail "the file left at exit does not play ($frames pictures)"

# 5. A take whose program is killed keeps what its fragments hold under the final name: a file that
# plays and holds at least the take less 2.5 s, also of a still screen, where pictures come only as
# repeats.
open_timecode still 900 300 400 300 still
for row in "killed|{\"kind\":\"display\",\"id\":1}|3" \
  "killed-still|{\"kind\":\"display\",\"id\":1,\"region\":{\"x\":920,\"y\":340,\"width\":300,\"height\":200}}|6"; do
  IFS='|' read -r name target seconds <<<"$row"
  mkfifo "$home/k-$name.in"
  "$vx" --session <"$home/k-$name.in" >"$out" &
  kill_pid=$!
  exec 9>"$home/k-$name.in"
  printf '%s\n' "recording_start $(request "$name" "$target")" >&9
  wait_for 'grep -q "answer recording_start" "$out"' || fail "$name: the take to kill did not start"
  started_ns=$(date +%s%N)
  sleep "$seconds"
  kill -9 "$kill_pid"
  taken_ms=$((($(date +%s%N) - started_ns) / 1000000))
  exec 9>&-
  wait "$kill_pid" 2>/dev/null
  file=$media/$name.mp4
  if [[ ! -f $file ]]; then
    fail "$name: nothing under the final name after kill -9 at $taken_ms ms: $(ls -l "$media" | grep -F "$name")"
    continue
  fi
  # Every picture decodes: ffprobe says nothing on its error output.
  frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$file" 2>"$home/probe.err")
  [[ ${frames:-0} -gt 0 && ! -s $home/probe.err ]] || fail "$name: the file left by kill -9 does not play: $(head -c 400 "$home/probe.err")"
  kept_ms=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file" | awk '{printf "%d", $1 * 1000}')
  ((${kept_ms:-0} >= taken_ms - 2500)) || fail "$name: after kill -9 at $taken_ms ms the file holds $kept_ms ms"
done
close_timecode still

# 6. A stop request during the countdown cancels the start. (Esc reaches the program through the
# shortcuts' grab, whose key events the GLib main loop delivers; vx-cmd runs none.)
for how in request; do
  mkfifo "$home/c-$how.in"
  "$vx" --session <"$home/c-$how.in" | sed -u 's/^[0-9]* //' >"$out" &
  cancel_pid=$!
  exec 6>"$home/c-$how.in"
  printf '%s\n' "recording_start $(request "cancel-$how" '{"kind":"display","id":1}') &" >&6
  wait_for 'grep -q "countdown://tick 3" "$out"' || fail "$how: no countdown"
  printf '%s\n' 'recording_request_stop' >&6
  printf '%s\n' 'wait' >&6
  exec 6>&-
  wait "$cancel_pid"
  has 'failure recording_start {"kind":"invalid","message":"the recording was cancelled before it started"}'
  grep -q 'countdown://tick 1' "$out" && fail "$how: the countdown ran on"
  [[ -e $media/cancel-$how.mp4 || -e $media/cancel-$how.mp4.partial ]] && fail "$how: a file of the cancelled take"
done

# 7. Two starts at once: one runs.
session <<S
recording_start $(request one '{"kind":"display","id":1}') &
recording_start $(request two '{"kind":"display","id":1}') &
wait
recording_stop
S
[[ $(grep -c '^answer recording_start' "$out") == 1 ]] || fail "two starts: $(grep recording_start "$out")"
has 'failure recording_start {"kind":"invalid","message":"a recording is already running"}'

((failures == 0)) && echo "recording live: all passed"
exit $((failures > 0))
