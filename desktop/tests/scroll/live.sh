#!/usr/bin/env bash
# live.sh <vx-cmd> <vx-scroll-page>, under with_display.sh: a window over a tall generated page, captured
# through the real commands while Auto-Scroll scrolls it.
#  1. The window takes the clicks sent to it: Auto-Scroll posts to it, and the picture equals the page.
#  2. The window ignores sent clicks: Auto-Scroll finds that it moved nothing and clicks at the pointer
#     (XTest) instead; the picture still equals the page.
#  3. The person's own click (another client's XTest click, as xdotool makes it) switches Auto-Scroll off.
# VX_SCROLL_KEEP=<folder> keeps a picture that differs from the page, with the page, for a look.
set -uo pipefail
source "$(dirname "$0")/../media/session_lib.sh"
page_tool=$2
fixture_pid=
stop_fixture() {
  [[ -n $fixture_pid ]] && kill "$fixture_pid" 2>/dev/null && wait "$fixture_pid" 2>/dev/null
  fixture_pid=
}
trap 'stop_fixture; cleanup' EXIT

area='{"x":100,"y":100,"width":400,"height":300}'
start_fixture() {
  "$page_tool" --truth "$home/truth.png" --x 100 --y 100 --width 400 --height 300 --page 1500 --step 60 "$@" \
    >"$home/fixture.out" &
  fixture_pid=$!
  for _ in $(seq 400); do
    grep -qx ready "$home/fixture.out" && return 0
    sleep 0.05
  done
  fail "the page window never showed"
  return 1
}
same_picture() {
  local got=$own/$1 diff
  [[ -f $got ]] || { fail "no picture $1"; return; }
  diff=$(compare -metric AE "$home/truth.png" "$got" null: 2>&1)
  [[ $diff == 0 ]] || { fail "$1 differs from the page: $diff ($(identify -format '%wx%h' "$got"))"; cp "$got" "$home/truth.png" "${VX_SCROLL_KEEP:-/nonexistent}/" 2>/dev/null; }
}

# 1. Clicks sent to the window.
start_fixture
session <<S
scroll_start {"target":{"kind":"display","id":1,"region":$area}}
wait scroll://progress "status":"started" 20
scroll_auto {"on":true,"area":$area}
wait scroll://progress "status":"end" 90
scroll_stop {"name":"sent.png"}
S
has 'answer scroll_stop {"name":"sent.png","width":400,"height":1500}'
grep -q '"status":"end","error":null,"auto":false' "$out" || fail "the end of the page did not switch Auto-Scroll off"
in_log "scroll capture: Auto-Scroll on, Some(Direct { pid: $fixture_pid, window:" ||
  fail "Auto-Scroll did not aim at the page's window"
same_picture sent.png
stop_fixture

# 2. A window deaf to sent clicks: scrolled at the pointer.
start_fixture --deaf
session <<S
scroll_start {"target":{"kind":"display","id":1,"region":$area}}
wait scroll://progress "status":"started" 20
scroll_auto {"on":true,"area":$area}
wait scroll://progress "status":"end" 90
scroll_stop {"name":"pointer.png"}
S
has 'answer scroll_stop {"name":"pointer.png","width":400,"height":1500}'
in_log "moved nothing; trying Some(Pointer)" || fail "the deaf window was not scrolled at the pointer"
same_picture pointer.png
stop_fixture

# 3. The person's click takes over.
start_fixture --deaf
open_session
say "scroll_start {\"target\":{\"kind\":\"display\",\"id\":1,\"region\":$area}}"
await '"status":"started"'
say "scroll_auto {\"on\":true,\"area\":$area}"
await '"status":"added","error":null,"auto":true'
xdotool click 1
await '"auto":false'
say 'scroll_stop'
close_session
has 'answer scroll_stop null'
stop_fixture

[[ -n $(ls "$XDG_CACHE_HOME"/com.vestrolux.desktop/scroll-*.strip 2>/dev/null) ]] && fail "a spill file stayed behind"
finish "scrolling capture, live"
