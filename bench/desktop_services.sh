#!/usr/bin/env bash
# The desktop services around the program: start-up to the home page loaded with the tray icon (a
# stand-in tray watcher on the bus), the global shortcuts and a notification server, as a ratio to a
# bare WebKitGTK window loading an empty page; and one notice from `notify_post` to the server's Notify
# (median), as a ratio to `notify-send` reaching the same server. Runs on its own virtual display and
# session bus when none is set.
set -euo pipefail
build=$1
if [[ -z ${DISPLAY:-} || -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
program=$build/bin/vestrolux
reference=$build/bench/bare_webview
harness=$build/desktop/tools/vx-cmd/vx-cmd
runs=${VX_BENCH_RUNS:-5}
notices=${VX_BENCH_NOTICES:-40}
scratch=$(mktemp -d)
stand_ins=()
trap 'kill ${stand_ins[*]:-} 2>/dev/null; rm -rf "$scratch"' EXIT

now_ms() { date +%s%3N; }
wait_for() {  # command, limit in twentieths of a second
  for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.05; done
  return 1
}
name_owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

records=$scratch/notices.jsonl
/usr/bin/python3 "$root/tests/support/stand_ins/fake_status_watcher.py" & stand_ins+=($!)
/usr/bin/python3 "$root/tests/support/stand_ins/fake_notifications.py" "$records" & stand_ins+=($!)
wait_for 'name_owned org.kde.StatusNotifierWatcher && name_owned org.freedesktop.Notifications' 200

# Starts a command in a fresh HOME and sets last_ms to the time until `ready` holds ($out, $log set).
measure() {
  local ready=$1; shift
  local home start pid
  home=$(mktemp -d -p "$scratch")
  out=$home/out
  log=$home/cache/com.vestrolux.desktop/logs/vestrolux.log
  start=$(now_ms)
  HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache "$@" >"$out" 2>/dev/null &
  pid=$!
  wait_for "$ready" 600
  last_ms=$(($(now_ms) - start))
  kill -TERM $pid; wait $pid || true
}

reference_ms=0 program_ms=0
for _ in $(seq "$runs"); do
  measure 'grep -q loaded "$out"' "$reference"
  reference_ms=$((reference_ms + last_ms))
  measure 'grep -q "page loaded: home" "$log" 2>/dev/null && grep -q "setup: done" "$log"' "$program"
  program_ms=$((program_ms + last_ms))
done

# notify_post: one program start for every notice; each call waits for its answer, which comes once
# the server has taken the Notify, so the gaps between answers are the per-notice times.
home=$(mktemp -d -p "$scratch")
for i in $(seq "$notices"); do
  echo "notify_post {\"args\":{\"tone\":\"info\",\"title\":\"Notice $i\",\"body\":\"b\",\"target\":\"none\"}}"
done | HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache "$harness" --session >"$scratch/session.out" 2>/dev/null
program_median=$(awk '$2 == "answer" && $3 == "notify_post" { if (seen) print $1 - last; last = $1; seen = 1 }' \
  "$scratch/session.out" | median)

: >"$scratch/send.times"
for i in $(seq "$notices"); do
  start=$(date +%s%N)
  notify-send "Notice $i" b
  echo $((($(date +%s%N) - start) / 1000)) >>"$scratch/send.times"
done
reference_median=$(awk '{ print $1 / 1000 }' "$scratch/send.times" | median)
received=$(wc -l <"$records")

awk -v p="$program_ms" -v r="$reference_ms" -v n="$runs" -v pm="$program_median" -v rm="$reference_median" \
  -v got="$received" -v want="$((notices * 2))" 'BEGIN {
  printf "start-up to home page loaded with tray, shortcuts and notifications: %.0f ms vs bare WebKitGTK %.0f ms: ratio %.2f\n", p/n, r/n, p/r
  printf "notify_post to Notify received (median): %.2f ms vs notify-send %.2f ms: ratio %.2f (%d of %d notices reached the server)\n", pm, rm, (rm > 0 ? pm/rm : 0), got, want
}'
