#!/usr/bin/env bash
# A take an assistant records shows the screen: the MCP SDK's client -> vestrolux-mcp -> the real program
# (started by vestrolux-mcp) over the moving screen of live_take_content.sh, whose picture is the root
# window's own, without a compositing manager; the take is checked frame by frame by take_content.py.
#   live_take_content_mcp.sh <vestrolux> <vestrolux-mcp> <sdk node_modules> <vx-moving-screen>
set -uo pipefail
binary=$1
server=$2
modules=$3
mover=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${driver:-} ${program:-} ${wm_pid:-} ${moving:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$log" "$home/driver.out" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
no_compositor=1
source "$here/capture_session.sh"
abort() { fail "$*"; finish live_take_content_mcp; }
program_of_test() {
  local exe pid
  for exe in /proc/[0-9]*/exe; do
    [[ $(readlink "$exe" 2>/dev/null) == "$(realpath "$binary")" ]] || continue
    pid=${exe#/proc/} pid=${pid%/exe}
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "HOME=$home" && { echo "$pid"; return 0; }
  done
  return 1
}

exec {screen_in}> >("$mover" root 20 "$shots/shown.txt" >"$home/mover.out" 2>&1)
moving=$!
wait_for '[[ $(cat "$home/mover.out" 2>/dev/null) == ready ]]' || abort "the moving screen did not start"
# AI Assistants on, as the switch in Settings stores it.
mkdir -p "$(dirname "$store_index")"
echo '{"inline":{"vestrolux_ai_enabled":true},"spilled":{}}' >"$store_index"

node "$here/take_content_mcp.mjs" "$server" "$modules" "$shots" >"$home/driver.out" 2>&1 &
driver=$!
# Each take: the display, then an area of 800 x 600 at its top-left corner.
areas=("" "0 0 800 600")
for n in 0 1; do
  wait_for "[[ -e $shots/started-$n ]]" 1200 || { cat "$home/driver.out"; abort "the assistant's take $n did not start"; }
  grabs=$shots/grabs-$n
  mkdir -p "$grabs"
  mask=$shots/mask-$n.txt
  : >"$mask"
  # The program vestrolux-mcp started (this test ends it), and its windows shown during the take (its
  # panel, its outline along the screen's or the area's edges).
  # Other tests run the same binary beside this one: the one here is the process of that binary with
  # this test's home.
  program=$(program_of_test) || program=
  [[ -n ${program:-} ]] || fail "the program vestrolux-mcp started is not running"
  for id in $(timeout 5 xdotool search --onlyvisible --pid "${program:-0}" 2>/dev/null); do
    [[ $(timeout 5 xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null) == *'"outline"'* ]] && continue
    eval "$(timeout 5 xdotool getwindowgeometry --shell "$id")"
    echo "$((X - 40)) $((Y - 60)) $((WIDTH + 80)) $((HEIGHT + 100))" >>"$mask"
  done
  printf '%s\n' "0 0 1920 12" "0 1068 1920 12" "0 0 12 1080" "1908 0 12 1080" "790 0 20 610" "0 590 810 20" >>"$mask"
  eval "$(xdotool getmouselocation --shell)"
  echo "$((X - 32)) $((Y - 32)) 64 64" >>"$mask"
  ffmpeg -v error -f x11grab -draw_mouse 0 -framerate 4 -i "$DISPLAY" -t 5.5 "$grabs/%03d.png" ||
    fail "the root could not be grabbed"
  touch "$shots/grabbed-$n"
  wait_for "grep -q '^take $n ' '$home/driver.out'" 1200 || { cat "$home/driver.out"; abort "take $n did not finish"; }
  take=$(sed -n "s/^take $n //p" "$home/driver.out")
  [[ -f $take ]] || abort "stop_recording named no file: $(cat "$home/driver.out")"
  [[ -n ${VX_LIVE_SHOTS:-} ]] && cp "$take" "$shots/take-$n.mp4"
  /usr/bin/python3 "$here/take_content.py" "$take" "$grabs" "$mask" "$shots/shown.txt" ${areas[n]} ||
    fail "the assistant's take $n does not show the screen"
done
wait "$driver" || { cat "$home/driver.out"; fail "the assistant's client did not end cleanly"; }
# Not this shell's child, so its end is watched rather than waited for.
if [[ -n ${program:-} ]]; then
  kill -TERM "$program" 2>/dev/null
  wait_for '! kill -0 "$program" 2>/dev/null' 300 || fail "the program did not end within 30 s of SIGTERM"
fi
finish live_take_content_mcp
