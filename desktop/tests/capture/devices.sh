#!/usr/bin/env bash
# Microphones from a private PulseAudio with null sources, and the answer without any sound server.
set -uo pipefail
vx=$1
home=$(mktemp -d)
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
log=$XDG_CACHE_HOME/com.vestrolux.desktop/logs/vestrolux.log
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cleanup() {
  [[ -n ${pa_pid:-} ]] && kill "$pa_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

# No sound server: an empty list at once (nothing is started for us), and the reason in the log.
answer=$("$vx" capture_devices '{}')
[[ $answer == '{"microphones":[],"cameras":'* ]] || fail "without a server: $answer"
grep -qF "devices: microphones could not be listed:" "$log" || fail "no warning in the log"
pgrep -u "$(id -u)" -f "pulseaudio.*$home" >/dev/null && fail "a sound server was started"

pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes -L module-native-protocol-unix \
  -L "module-null-sink sink_name=speakers" >"$home/pa.log" 2>&1 &
pa_pid=$!
for _ in $(seq 600); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl load-module module-null-source source_name=studio_mic description=Studio-Mic >/dev/null || fail "null source"
pactl load-module module-null-source source_name=desk_mic description=Desk-Mic >/dev/null || fail "null source"
pactl set-default-source desk_mic || fail "default source"

# Null sources by description, the default first, no monitor of the null sink.
answer=$("$vx" capture_devices '{}')
[[ $answer == '{"microphones":[{"id":"desk_mic","name":"Desk-Mic","isDefault":true},{"id":"studio_mic","name":"Studio-Mic","isDefault":false}],"cameras":'* ]] \
  || fail "with null sources: $answer"

((failures)) && exit 1
echo "capture devices: all checks passed"
