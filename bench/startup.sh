#!/usr/bin/env bash
# Start-up to the home page loaded and to home listing its capture targets (the page logs the moment
# it shows them; goal: at most 1.3 times the reference), as ratios to a bare WebKitGTK window loading
# an empty page in the same run; and the whole program's memory (PSS of the program and its web
# processes) with the home window alone and with five windows open (home, settings, recorder, about
# and a window picker over the whole display; goal: at most 1.5 times home alone), as ratios to the
# bare window and to the home window alone; and the time from the process's start to `main`. Runs on
# its own virtual display when none is set.
set -euo pipefail
build=$1
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash "$0" "$@"
fi
program=$build/bin/vestrolux
reference=$build/bench/bare_webview
five=$build/bench/five_windows
runs=${VX_BENCH_RUNS:-5}

now_ms() { date +%s%3N; }

descendants() {
  local child
  echo "$1"
  for child in $(pgrep -P "$1" 2>/dev/null); do descendants "$child"; done
}

# PSS in KiB of a process and every process below it (web processes may sit under a sandbox launcher).
pss_tree() {
  local total=0 pid
  for pid in $(descendants "$1"); do
    local kb
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}

wait_for() {  # command, limit in tenths of a second
  for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.05; done
  return 1
}

# Starts a command in a fresh HOME, waits until `ready` (evaluated with $home, $out and $log set) holds,
# then sets last_ms (start to ready) and last_kb (PSS half a second later) and stops it.
measure() {
  local ready=$1; shift
  home=$(mktemp -d)
  out=$home/out
  log=$home/cache/com.vestrolux.desktop/logs/vestrolux.log
  local start pid
  start=$(now_ms)
  HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache "$@" >"$out" 2>/dev/null &
  pid=$!
  wait_for "$ready" 600
  last_ms=$(($(now_ms) - start))
  sleep 0.5
  last_kb=$(pss_tree $pid)
  kill -TERM $pid; wait $pid || true
  rm -rf "$home"
}

reference_ms=0 program_ms=0 listed_ms=0 reference_kb=0 program_kb=0 five_kb=0
for run in $(seq "$runs"); do
  measure 'grep -q loaded "$out"' "$reference"
  reference_ms=$((reference_ms + last_ms)) reference_kb=$((reference_kb + last_kb))
  measure 'grep -q "page loaded: home" "$log" 2>/dev/null' "$program"
  program_ms=$((program_ms + last_ms)) program_kb=$((program_kb + last_kb))
  measure 'grep -q "capture targets listed" "$log" 2>/dev/null' "$program"
  listed_ms=$((listed_ms + last_ms))
  measure '[[ $(grep -c "page loaded:" "$log" 2>/dev/null) -ge 5 ]]' "$five"
  five_kb=$((five_kb + last_kb))
done

# Process start to `main` (the loader mapping and binding every library before any code of ours runs),
# the median of 15 starts each, and how many libraries each program starts with.
probe=$(realpath "$build/bench/libstart_to_main_probe.so")
program_main_ms=$("$build/bench/start_to_main" "$probe" 15 "$program")
reference_main_ms=$("$build/bench/start_to_main" "$probe" 15 "$reference")
program_libraries=$(ldd "$program" | wc -l)
reference_libraries=$(ldd "$reference" | wc -l)

awk -v pm="$program_main_ms" -v rm="$reference_main_ms" -v pl="$program_libraries" -v rl="$reference_libraries" 'BEGIN {
  printf "process start to main: %.1f ms vs bare WebKitGTK %.1f ms: ratio %.2f (%d libraries at start vs %d)\n", pm, rm, pm/rm, pl, rl
}'
awk -v p="$program_ms" -v l="$listed_ms" -v r="$reference_ms" -v pk="$program_kb" -v rk="$reference_kb" -v fk="$five_kb" -v n="$runs" 'BEGIN {
  printf "start-up to home page loaded: %.0f ms vs bare WebKitGTK %.0f ms: ratio %.2f\n", p/n, r/n, p/r
  printf "start-up to home with its capture targets listed: %.0f ms vs bare WebKitGTK %.0f ms: ratio %.2f (goal 1.3: %s)\n", l/n, r/n, l/r, l/r <= 1.3 ? "met" : "MISSED"
  printf "memory (PSS, program + web processes), home window alone: %.1f MiB vs bare WebKitGTK %.1f MiB: ratio %.2f\n", pk/n/1024, rk/n/1024, pk/rk
  printf "memory (PSS, program + web processes), five windows open (home, settings, recorder, about, a window picker): %.1f MiB: ratio %.2f to the home window alone (goal 1.5: %s), %.2f to bare WebKitGTK\n", fk/n/1024, fk/pk, fk/pk <= 1.5 ? "met" : "MISSED", fk/rk
}'
