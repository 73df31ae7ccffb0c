#!/usr/bin/env bash
# The picture editor's memory with many frames open: the web processes' resident memory with twenty 4K
# screenshots open in the editor against one (goal ≤ 1.5×). The strip shows small pictures and only the
# shown frame is decoded and drawn, so the other nineteen should cost little. Each count is taken once
# the editor shows its canvas and the memory has stopped moving. Runs on its own display and session
# bus when none is set.
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z ${DISPLAY:-} || -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  exec bash "$here/../tests/support/with_display.sh" dbus-run-session -- bash "$0" "$@"
fi
binary=$build/bin/vestrolux
run=$here/../scripts/run.sh
atspi() { timeout 20 /usr/bin/python3 "$here/../desktop/tests/live/atspi.py" "$@"; }
pictures=$(mktemp -d)
trap 'rm -rf "$pictures"' EXIT
# One 4K screenshot-like picture (bands of text-like stripes on a gradient), in twenty files.
convert -size 3840x2160 gradient:navy-orange \( -size 3840x2160 xc:none -fill white \
  -draw "$(for y in $(seq 40 80 2100); do printf 'rectangle 60,%d 3780,%d ' "$y" $((y + 24)); done)" \) \
  -composite "$pictures/shot-01.png"
for n in $(seq -w 2 20); do cp "$pictures/shot-01.png" "$pictures/shot-$n.png"; done

# The resident memory of every web process under the program, in KiB.
web_rss() {
  local pids=("$1") all=() pid
  while ((${#pids[@]})); do
    all+=("${pids[@]}")
    mapfile -t pids < <(for pid in "${pids[@]}"; do pgrep -P "$pid"; done)
  done
  for pid in "${all[@]}"; do
    [[ $(cat "/proc/$pid/comm" 2>/dev/null) == WebKitWebProces* ]] && awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"
  done | awk '{s += $1} END {print s + 0}'
}

# Opens `count` of the pictures in the editor, answers the web processes' memory once it is steady.
measure() {
  local count=$1 work program rss last steady=0
  work=$(mktemp -d)
  (
    export HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
    bash "$run" "$binary" >"$work/program.out" 2>&1 &
    program=$!
    log=$XDG_CACHE_HOME/com.vestrolux.desktop/logs/vestrolux.log
    for _ in $(seq 600); do grep -q "setup: done" "$log" 2>/dev/null && break; sleep 0.1; done
    files=()
    for n in $(seq 1 "$count"); do files+=("$(printf 'shot-%02d.png' "$n")"); done
    (cd "$pictures" && bash "$run" "$binary" "${files[@]}" >>"$work/program.out" 2>&1)
    for _ in $(seq 1200); do atspi center image shot-01 >/dev/null 2>&1 && break; sleep 0.1; done
    atspi center image shot-01 >/dev/null 2>&1 || { echo "the editor did not show shot-01" >&2; kill "$program"; exit 1; }
    # Every picture is among the editor's open frames before anything is counted.
    index=$XDG_DATA_HOME/com.vestrolux.desktop/store/index.json
    open_frames() { python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1])).get("inline", {}).get("captured_screenshots", [])))' "$index" 2>/dev/null; }
    for _ in $(seq 600); do [[ $(open_frames) == "$count" ]] && break; sleep 0.1; done
    [[ $(open_frames) == "$count" ]] || { echo "the editor has $(open_frames) frames open, not $count" >&2; kill "$program"; exit 1; }
    # Steady: five counts in a row, half a second apart, within 1 % of each other.
    last=$(web_rss "$program")
    for _ in $(seq 240); do
      sleep 0.5
      rss=$(web_rss "$program")
      if ((rss * 100 >= last * 99 && rss * 100 <= last * 101)); then steady=$((steady + 1)); else steady=0; fi
      last=$rss
      ((steady >= 5)) && break
    done
    echo "$rss"
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null || true
  )
  rm -rf "$work"
}

one=$(measure 1)
twenty=$(measure 20)
python3 - "$one" "$twenty" <<'PY'
import sys
one, twenty = (int(v) for v in sys.argv[1:])
ratio = twenty / max(1, one)
print(f"picture frames: web RSS with 1 frame {one / 1024:.0f} MiB, with 20 frames {twenty / 1024:.0f} MiB,"
      f" ratio {ratio:.2f} (goal ≤ 1.5) {'ok' if ratio <= 1.5 else 'OVER'}")
PY
