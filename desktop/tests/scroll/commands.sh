#!/usr/bin/env bash
# The scrolling-capture commands from outside, without a display: what they refuse and say when no
# capture runs, the strict `maxHeight`, and the start-up sweep of spill files a crashed run left.
set -uo pipefail
source "$(dirname "$0")/../media/session_lib.sh"

cache=$XDG_CACHE_HOME/com.vestrolux.desktop
mkdir -p "$cache"
printf x >"$cache/scroll-1700000000000.strip"
printf x >"$cache/scroll-notes.txt"

session <<'S'
scroll_stop
scroll_stop {"name":"page.png"}
scroll_auto {"on":true,"area":[0,0,100,100]}
scroll_auto {"on":false}
scroll_preview {"from":0}
scroll_preview {"from":1.5}
scroll_start {"target":{"kind":"display","id":1},"maxHeight":1.5}
scroll_start {"target":{"kind":"display","id":1},"maxHeight":5.0}
scroll_start {"target":{"kind":"display","id":1},"maxHeight":-1}
S
has 'event scroll://ended null'
has 'failure scroll_stop {"kind":"invalid","message":"no scrolling capture is running"}'
# Both forms of the area reach the command, which then finds no capture.
[[ $(grep -c '^failure scroll_auto {"kind":"invalid","message":"no scrolling capture is running"}$' "$out") == 2 ]] ||
  fail "scroll_auto did not take its area as four numbers"$'\n'"$(cat "$out")"
has 'failure scroll_preview {"kind":"invalid","message":"no scrolling capture is running"}'
grep -q '^rejected scroll_preview invalid args `from`' "$out" || fail "scroll_preview took 1.5 for a row"$'\n'"$(cat "$out")"
[[ $(grep -c '^event scroll://ended' "$out") == 2 ]] || fail "scroll_stop did not announce the end each time"
[[ $(grep -c '^rejected scroll_start invalid args `maxHeight`' "$out") == 3 ]] ||
  fail "maxHeight 1.5, 5.0 and -1 were not all refused"$'\n'"$(cat "$out")"
[[ -e $cache/scroll-1700000000000.strip ]] && fail "a leftover spill file survived the start"
[[ -e $cache/scroll-notes.txt ]] || fail "the sweep removed a file that is not a spill file"

finish "scroll commands"
