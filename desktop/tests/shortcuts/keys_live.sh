#!/usr/bin/env bash
# The keys the program holds, heard where no main loop runs (a vx-cmd session on an X server of its
# own): Esc cancels a recording's countdown; during a take the Auto-Scroll shortcut starts Auto-Scroll,
# whose wheel clicks reach the window under the pointer, and Esc switches it off again.
set -uo pipefail
source "$(dirname "$0")/../media/session_lib.sh"
export PULSE_SERVER=unix:$home/no-sound-server

request() { printf '{"request":{"id":"%s","target":{"kind":"display","id":1},"fps":10,"telemetry":false}}' "$1"; }
await_log() {
  for _ in $(seq 400); do
    in_log "$1" && return 0
    sleep 0.05
  done
  fail "the log never said: $1"
  return 1
}

# Wheel clicks on the root window (no window lies above it) as a person's program would get them.
xev -root -event button >"$home/wheel.out" 2>&1 &
watcher=$!
trap 'kill $watcher 2>/dev/null; cleanup' EXIT
await_wheel() {
  for _ in $(seq 400); do
    grep -q "button 5," "$home/wheel.out" && return 0
    sleep 0.05
  done
  fail "no wheel click reached the window under the pointer"
  return 1
}

# The take's shortcuts are grabbed beside its start: asks the list until Auto-Scroll's is held.
await_auto_scroll_held() {
  local asked
  for _ in $(seq 100); do
    asked=$(grep -c "^answer shortcuts_list" "$out")
    say "shortcuts_list"
    await_count "^answer shortcuts_list" $((asked + 1)) || return 1
    grep "^answer shortcuts_list" "$out" | tail -n 1 |
      grep -qE '"action":"auto_scroll","whileRecording":true,"keys":\[[^]]*\],"defaultKeys":\[[^]]*\],"isDefault":true,"registered":true' &&
      return 0
    sleep 0.05
  done
  fail "the Auto-Scroll shortcut was never held during the take"
  return 1
}
await_count() {
  for _ in $(seq 400); do
    (($(grep -c "$1" "$out") >= $2)) && return 0
    sleep 0.05
  done
  fail "never saw $2 lines like $1"
  return 1
}

open_session

# 1. Esc during the countdown cancels the start.
say "recording_start $(request cancelled) &"
await "event countdown://tick 3"
xdotool key Escape
await "failure recording_start"
has 'failure recording_start {"kind":"invalid","message":"the recording was cancelled before it started"}'

# 2. During a take: the shortcut starts Auto-Scroll, Esc ends it.
say "recording_start $(request take) &"
await 'answer recording_start {"state":"recording","id":"take"'
await_auto_scroll_held
xdotool key ctrl+shift+s
await_log "auto-scroll: shortcut pressed: Start(Toggle)"
await_log "auto-scroll: on (Toggle), 120 pt/s"
await_wheel
in_log "auto-scroll: off after" && fail "Auto-Scroll ended before Esc: $(grep auto-scroll "$log")"
xdotool key Escape
await_log "auto-scroll: off after"
grep -qE "auto-scroll: off after [0-9.]+ s, [1-9][0-9]* units sent" "$log" || fail "no units sent: $(grep auto-scroll "$log")"

say "recording_stop"
await "answer recording_stop"
close_session
finish "keys without a main loop"
