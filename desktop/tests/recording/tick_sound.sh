#!/usr/bin/env bash
# The countdown's ticks through a private PulseAudio daemon with a null sink: three numbers in order,
# three ticks 48,000 frames apart in the sink's monitor, each the tick's own shape.
# Then without any sound server: the same numbers and one warning.
set -euo pipefail
probe=$1
work=$(mktemp -d)
daemon=
recorder=
silence=
cleanup() {
  [[ -n $recorder ]] && kill "$recorder" 2>/dev/null || true
  [[ -n $silence ]] && kill "$silence" 2>/dev/null || true
  [[ -n $daemon ]] && kill "$daemon" 2>/dev/null || true
  wait 2>/dev/null || true
  [[ -n ${VX_KEEP_TEST_FILES:-} ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; cat "$work"/out.txt 2>/dev/null || true; exit 1; }

export HOME=$work XDG_RUNTIME_DIR=$work PULSE_RUNTIME_PATH=$work PULSE_SERVER=unix:$work/native
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  -L "module-native-protocol-unix socket=$work/native auth-anonymous=1" \
  -L "module-null-sink sink_name=null format=float32le rate=48000 channels=2" >"$work/daemon.log" 2>&1 &
daemon=$!
for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null 2>&1 || fail "the sound daemon did not start: $(cat "$work/daemon.log")"

# Silence played the whole time keeps the sink rendering, so its monitor runs before, between and
# after the ticks instead of only while a stream plays.
pacat --format=float32le --rate=48000 --channels=2 --raw /dev/zero &
silence=$!
ffmpeg -nostdin -v error -f pulse -fragment_size 3840 -sample_rate 48000 -channels 2 -i null.monitor \
  -f f32le -acodec pcm_f32le "$work/monitor.raw" &
recorder=$!
for _ in $(seq 200); do [[ $(pactl list short source-outputs | wc -l) -ge 1 && $(pactl list short sink-inputs | wc -l) -ge 1 ]] && break; sleep 0.05; done

# The sink renders steadily once a quarter second of its monitor has reached the file.
recorded() { stat -c %s "$work/monitor.raw" 2>/dev/null || echo 0; }
wait_recorded() { for _ in $(seq 400); do (( $(recorded) >= $1 )) && return 0; sleep 0.02; done; fail "the monitor stopped"; }
wait_recorded $((48000 * 8 / 4))
"$probe" run >"$work/out.txt" 2>&1 || fail "the countdown did not complete"
# Half a second more of the monitor, so the end of the last tick is in the file.
wait_recorded $(( $(recorded) + 48000 * 8 / 2 ))
kill "$recorder" "$silence"; wait "$recorder" "$silence" 2>/dev/null || true; recorder= silence=

check_ticks() {
  local file=$1
  mapfile -t times < <(awk '$1 == "tick" {print $2 ":" $3}' "$file")
  # Only their order: on the real clock a busy machine may wake the countdown late. The numbers'
  # schedule is checked on a clock of the test's own in recording_tests.
  [[ ${times[*]} =~ ^3:0\ 2:[0-9]+\ 1:[0-9]+$ ]] || fail "numbers: ${times[*]}"
}
check_ticks "$work/out.txt"

"$probe" analyze "$work/monitor.raw" >"$work/onsets.txt"
mapfile -t onsets < <(awk '{print $2}' "$work/onsets.txt")
[[ ${#onsets[@]} -eq 3 ]] || fail "heard ${#onsets[@]} ticks: $(cat "$work/onsets.txt")"
(( onsets[1] - onsets[0] == 48000 && onsets[2] - onsets[1] == 48000 )) || fail "ticks not 48,000 frames apart: ${onsets[*]}"
awk '$3 > 0.0001 {bad = 1} END {exit bad}' "$work/onsets.txt" || fail "a tick differs from its shape: $(cat "$work/onsets.txt")"
grep -qi warn "$work/out.txt" && fail "warnings with a sound server: $(grep -i warn "$work/out.txt")"

kill "$daemon"; wait "$daemon" 2>/dev/null || true; daemon=
export PULSE_SERVER=unix:$work/none
"$probe" run >"$work/out.txt" 2>&1 || fail "without sound the countdown did not complete"
check_ticks "$work/out.txt"
[[ $(grep -ci "warn" "$work/out.txt") -eq 1 ]] || fail "expected one warning without sound"
grep -q "countdown: the tick's output could not be opened" "$work/out.txt" || fail "the warning's words"
echo "ticks checked"
