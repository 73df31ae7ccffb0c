#!/usr/bin/env bash
# Sourced by display tests: start_window_manager <folder> starts openbox on $DISPLAY and returns once
# it manages windows, leaving its pid in wm_pid. Openbox claims the screen (and names itself on the
# root window) before it finishes starting, and a window mapped in that gap is never managed; its
# --startup command runs only once it is ready, so that is the condition to wait for.
start_window_manager() {
  local folder=$1
  rm -f "$folder/wm-ready"
  openbox --sm-disable --startup "touch $folder/wm-ready" >/dev/null 2>&1 &
  wm_pid=$!
  local until=$((SECONDS + 60))
  while ((SECONDS < until)); do
    [[ -e $folder/wm-ready ]] && return 0
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "the window manager did not start" >&2
  return 1
}
