#!/usr/bin/env bash
# What the program costs while a person leaves a page alone: the share of one core the program and each
# of its web processes take over an idle interval (VX_IDLE_S seconds, 30 by default, once the page's
# one-off work after opening is done), with home alone, the picture editor on a picture and the studio's
# video editor on a 20 s take with its camera (played for 2 s and paused first), then with its clip
# selected (the transition library's preview on screen, then scrolled out of view), against a bare
# WebKitGTK window with an empty page in the same run. For the video editor it also gives the share of a
# core over the first 20 s after opening and how long that one-off work lasts (the clip pictures). The
# program's pages share one web process. Goal: each idle page within a point or two of a core of the
# bare page. VX_IDLE_LOAD=1 runs it all beside
# `stress-ng --cpu 8` on the cores this script may use (pin it with taskset to choose them).
#   idle_pages.sh BUILD
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/live_studio.sh"
own_display "$0" "$@"
# A desktop as people have it: a sound server with a microphone, a window manager and a compositor. The
# sound server's helpers come first: the session's own wait_for replaces theirs once it has started.
source "$here/../tests/support/sound_server.sh"
sound=$(mktemp -d)
start_sound_server "$sound"
source "$here/../desktop/tests/x11_session.sh"
source "$here/../tests/support/window_manager.sh"
binary=$build/bin/vestrolux
host=$build/desktop/tests/live/vx-live-host
bare=$build/bench/bare_webview
idle_s=${VX_IDLE_S:-30}
tick=$(getconf CLK_TCK)
program=
load=
stop_program() {
  [[ -n $program ]] || return 0
  kill -TERM "$program" 2>/dev/null
  wait_for '! kill -0 "$program" 2>/dev/null' 300 || kill -KILL "$program" 2>/dev/null
  wait "$program" 2>/dev/null || true
  program=
}
trap 'stop_program; stop_sound_server; kill ${wm_pid:-} ${compositor:-} ${load:-} 2>/dev/null; rm -rf "$home" "$sound"' EXIT
start_window_manager "$home"
xcompmgr >/dev/null 2>&1 &
compositor=$!
if [[ ${VX_IDLE_LOAD:-0} == 1 ]]; then
  stress-ng --cpu 8 --quiet &
  load=$!
  echo "== beside stress-ng --cpu 8 on cores $(taskset -pc $$ | sed 's/.*: //')"
fi

descendants() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
# The web processes under the process $1, one pid a line.
web_processes() {
  local pid
  for pid in $(descendants "$1"); do
    [[ $(cat "/proc/$pid/comm" 2>/dev/null) == WebKitWebProces* ]] && echo "$pid"
  done
  return 0
}
# User and system time of a process so far, in clock ticks.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
# Waits until the pids have taken under 3 % of a core together over 3 s (a page's one-off work after
# opening, such as the timeline's clip pictures, is done), at most 60 s.
settle() {
  local pid start used until=$((SECONDS + 60))
  while ((SECONDS < until)); do
    start=0
    for pid in "$@"; do start=$((start + $(ticks "$pid"))); done
    sleep 3
    used=0
    for pid in "$@"; do used=$((used + $(ticks "$pid"))); done
    ((100 * (used - start) < 3 * 3 * tick)) && return 0
  done
  echo "(still busy after 60 s)"
}
# "label, process: N % of a core" for each pid given, over the idle interval once they have settled,
# with the threads of each that took most.
idle_share() {
  local label=$1 pid
  shift
  settle "$@"
  local -A before threads
  for pid in "$@"; do
    before[$pid]=$(ticks "$pid")
    threads[$pid]=$(thread_ticks "$pid")
  done
  sleep "$idle_s"
  for pid in "$@"; do
    local used=$(($(ticks "$pid") - ${before[$pid]}))
    printf '%-16s %-16s %6.1f %% of a core  (pid %s; busiest threads: %s)\n' "$label" "$(cat "/proc/$pid/comm")" \
      "$(echo "scale=2; 100 * $used / $tick / $idle_s" | bc)" "$pid" \
      "$(busiest "${threads[$pid]}" "$(thread_ticks "$pid")")"
  done
}
# "label: N % of a core" for the pids given together over the first 20 s after now, and the last second
# (of 60 at most) in which they took more than 5 % of a core: how long the page's one-off work lasts.
after_open() {
  local label=$1 pid second used now last=0 first20=0 previous=0 threads=""
  shift
  for pid in "$@"; do previous=$((previous + $(ticks "$pid"))) threads+=$(thread_ticks "$pid")$'\n'; done
  for ((second = 1; second <= 60; second++)); do
    sleep 1
    now=0
    for pid in "$@"; do now=$((now + $(ticks "$pid"))); done
    used=$((now - previous)) previous=$now
    if ((second == 20)); then
      local after=""
      for pid in "$@"; do after+=$(thread_ticks "$pid")$'\n'; done
      local busy
      busy=$(idle_s=20 busiest "$threads" "$after")
    fi
    ((second <= 20)) && first20=$((first20 + used))
    ((100 * used > 5 * tick)) && last=$second
    ((second >= 20 && second - last >= 5)) && break
  done
  printf '%-16s %-16s %6.1f %% of a core over the first 20 s; busy until %d s (busiest threads: %s)\n' "$label" \
    "after opening" "$(echo "scale=2; 100 * $first20 / $tick / 20" | bc)" "$last" "$busy"
}
# A click in the middle of the upper part of the studio window, where its stage or canvas is: the
# gesture that lets the page's sound start, as a person's first click does.
click_studio() {
  local id
  id=$(window_with_role studio)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove --sync $((X + WIDTH / 3)) $((Y + HEIGHT / 3)) click 1
}
# "name tid<TAB>ticks" for each thread of a process.
thread_ticks() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v tid="${task##*/}" -F') ' '{split($2, f, " "); sub(/^[0-9]+ \(/, "", $1); print $1 "|" tid, f[12] + f[13]}' \
      "$task/stat" 2>/dev/null | tr ' ' '\t' | tr '|' ' '
  done
}
# The three threads that took most between two thread_ticks readings, as "name N %" of a core.
busiest() {
  python3 - "$1" "$2" "$tick" "$idle_s" <<'PY'
import sys
def read(text):
    out = {}
    for line in text.splitlines():
        key, _, used = line.rpartition("\t")
        if key:
            out[key] = int(used)
    return out
before, after = read(sys.argv[1]), read(sys.argv[2])
tick, seconds = int(sys.argv[3]), float(sys.argv[4])
used = sorted(((after[k] - before.get(k, 0), k.rsplit(" ", 1)[0]) for k in after), reverse=True)[:3]
print(", ".join(f"{name} {100 * n / tick / seconds:.1f} %" for n, name in used if n > 0) or "none")
PY
}

# ---- a bare web view with an empty page ----
"$bare" >"$home/bare.out" 2>&1 &
program=$!
wait_for 'grep -q loaded "$home/bare.out"' 300 || { echo "the bare web view did not load"; exit 1; }
idle_share "bare page" "$program" $(web_processes "$program")
stop_program

# ---- home alone ----
"$binary" >>"$home/program.out" 2>&1 &
program=$!
wait_for 'id=$(window_with_role home) && is_viewable "$id"' 600 || { echo "no home window"; exit 1; }
idle_share "home" "$program" $(web_processes "$program")

# ---- the picture editor, opened on a picture as a person opens one with the program ----
# The program's pages share their web processes: each figure is theirs with that page open beside home.
convert -size 1600x1000 plasma:fractal -blur 0x2 "$home/picture.png" 2>/dev/null ||
  convert -size 1600x1000 gradient:navy-orange "$home/picture.png"
"$binary" "$home/picture.png" >>"$home/program.out" 2>&1
wait_for 'id=$(window_with_role studio) && is_viewable "$id" && grep -q "page loaded: studio" "$log"' 600 ||
  { echo "no studio window on the picture"; exit 1; }
click_studio
xdotool mousemove 0 0
idle_share "picture editor" "$program" $(web_processes "$program")
stop_program

# ---- the video editor on a take ----
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
mkdir -p "$media"
# A take as the recorder writes one of a full-HD screen: H.264 at 30 frames a second with a key frame
# every two seconds, moving content and sound.
ffmpeg -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=30:d=20" -f lavfi -i "sine=frequency=440:sample_rate=48000:d=20" \
  -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a aac -b:a 96k -movflags +faststart "$media/rec-idle.mp4"
ffmpeg -v error -y -f lavfi -i "testsrc2=s=640x480:r=30:d=20" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
  "$media/rec-idle.cam.mp4"
: >"$log"
VX_LIVE_PRODUCT_PAGES=1 VX_LIVE_STUDIO_QUERY="id=rec-idle" "$host" >>"$home/program.out" 2>&1 &
program=$!
wait_for 'id=$(window_with_role studio) && is_viewable "$id" && grep -q "page loaded: studio" "$log"' 600 ||
  { echo "no studio window on the take"; exit 1; }
# What the page's one-off work after opening costs (the timeline's clip pictures above all): the share
# of a core over the first 20 s, counted from the page's load, and how long until it has settled.
after_open "video editor" "$program" $(web_processes "$program")
# Played for two seconds and paused, the way a person looks at a take before leaving it.
settle "$program" $(web_processes "$program")
click_studio
xdotool key space
sleep 2
xdotool key space mousemove 0 0
idle_share "video editor" "$program" $(web_processes "$program")
# The selected clip shows the transition library beside the stage, its preview playing while on screen.
clip=$(/usr/bin/python3 "$here/../desktop/tests/live/atspi.py" dump | sed -n "s/^'toggle button' '\(Recording [^']*\)'.*/\1/p" | head -1)
point=$(/usr/bin/python3 "$here/../desktop/tests/live/atspi.py" center "toggle button" "$clip") ||
  { echo "no clip to select"; exit 1; }
read -r x y <<<"$point"
xdotool mousemove --sync "$x" "$y" click 1
/usr/bin/python3 "$here/../desktop/tests/live/atspi.py" waittext "^Transition library$" 20 >/dev/null ||
  { echo "no transition library for the selected clip"; exit 1; }
xdotool mousemove 0 0
idle_share "gallery open" "$program" $(web_processes "$program")
# The panels scrolled to their end, the library's preview out of view above.
eval "$(xdotool getwindowgeometry --shell "$(window_with_role studio)")"
xdotool mousemove --sync $((X + WIDTH - 120)) $((Y + HEIGHT / 3))
for _ in $(seq 40); do xdotool click 5; done
xdotool mousemove 0 0
[[ -n ${VX_IDLE_SHOTS:-} ]] && import -window root "$VX_IDLE_SHOTS/gallery-away.png"
idle_share "gallery away" "$program" $(web_processes "$program")
stop_program
