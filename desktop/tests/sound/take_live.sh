#!/usr/bin/env bash
# A take's sound from outside, on Xvfb with a private PulseAudio: the microphone plays 440 Hz at
# 0.3 and the system sound 880 Hz at 0.25 (their sum stays below the clip). The take's one AAC
# track holds each tone within 1 dB of parec of the same source in the same run, runs as long as
# the take with no gap across a pause; a microphone unloaded mid-take is told once while 880 Hz
# goes on; an unknown microphone records the default; a beep played as a window flashes white is
# heard with the picture (within 50 ms); a stalled sound server fails the start after 5 s and no
# sound server fails it at once, either leaving nothing.
set -uo pipefail
# The system's Python for the scripts here: it starts at once, where a version manager's shim on the
# PATH takes a quarter of a second a call.
python3() { /usr/bin/python3 "$@"; }
flash=$2
source "$(dirname "$0")/../media/session_lib.sh"
source "$(dirname "$0")/../../../tests/support/sound_server.sh"
tones=$(dirname "$0")/tones.py
sound=$(mktemp -d)
flash_pid=
trap '[[ -n $flash_pid ]] && kill "$flash_pid" 2>/dev/null; stop_sound_server; rm -rf "$sound"; cleanup' EXIT
saved_home=$HOME
MIC_GAIN=0.3 start_sound_server "$sound" || exit 1
export HOME=$saved_home
play_system_tone 880 0.25

request() {  # request <id> [microphone: true|false] [extra members]
  printf '{"request":{"id":"%s","target":{"kind":"display","id":1},"fps":30,"telemetry":false,"microphone":%s,"systemAudio":true%s}}' \
    "$1" "${2:-true}" "${3:-}"
}
amplitude() { python3 "$tones" amplitude "$@"; }
within_db() {  # within_db <a> <b> <dB>
  awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN {r = 20 * log(a / b) / log(10); exit !(a > 0 && b > 0 && r <= d && -r <= d)}'
}
reference() {  # reference <source> <file>: parec through the take
  timeout 9 parec -d "$1" --format=float32le --rate=48000 --channels=2 --raw --latency-msec=20 >"$2"
}
decode() { ffmpeg -v error -i "$1" -map 0:a -f f32le -ac 2 -ar 48000 "$2"; }

# 1. Both sources, a pause in the middle; references taken while the take runs.
# Nothing reads the monitor before the take: a null sink that nobody reads at a short latency renders
# seconds ahead and feeds a new reader of its monitor only once that block is played (the countdown's
# tick stream, ending just before, has it start a fresh one). The take must hear it from its start
# all the same, so the monitor's reference starts once the take runs.
reference mic "$sound/mic.raw" &
mic_ref=$!
open_session
say "recording_start $(request both)"
await 'answer recording_start'
reference null.monitor "$sound/system.raw" &
system_ref=$!
say 'sleep 1500'
say 'recording_pause'
say 'sleep 800'
say 'recording_resume'
say 'sleep 1500'
say 'recording_stop'
await 'answer recording_stop'
close_session
wait "$mic_ref" "$system_ref"
result=$(grep '^answer recording_stop ' "$out" | cut -d' ' -f3-)
[[ $result == *'"hasAudio":true'* ]] || fail "result: $result"
duration=$(sed -E 's/.*"durationMs":([0-9]+).*/\1/' <<<"$result")
file=$own/both.mp4
[[ $(ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 "$file") == aac,48000,2 ]] \
  || fail "sound streams: $(ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 "$file")"
track_ms=$(ffprobe -v error -select_streams a -show_entries stream=duration -of csv=p=0 "$file" | awk '{printf "%d", $1 * 1000}')
# durationMs is read when the stop begins, the take's stop tick once the pictures have stopped: on a
# busy machine tens of milliseconds later.
((track_ms >= duration - 30 && track_ms <= duration + 80)) || fail "the sound track lasts $track_ms ms, durationMs $duration"
decode "$file" "$sound/take.raw"
[[ -n ${KEEP_SOUND:-} ]] && cp "$sound/take.raw" "$KEEP_SOUND"
for pair in "440 mic" "880 system"; do
  read -r hz source <<<"$pair"
  taken=$(amplitude "$sound/take.raw" "$hz" 0.5) || fail "no $hz Hz in the take"
  heard=$(amplitude "$sound/$source.raw" "$hz" 0.5) || fail "no $hz Hz reference"
  within_db "$taken" "$heard" 1 || fail "$hz Hz: the take has $taken, parec of $source $heard"
  late=$(amplitude "$sound/take.raw" "$hz" 1.9)
  within_db "$late" "$heard" 1 || fail "$hz Hz after the pause: $late, parec $heard"
  # From a quarter second in up to the pause, every tenth of a second holds the tone.
  first=$(python3 "$tones" lowest "$sound/take.raw" "$hz" 0.25 1.45)
  within_db "$first" "$heard" 1 || fail "$hz Hz early in the take: the quietest tenth of a second has $first, parec $heard"
done
for source in "the microphone mic" "the system sound of the output device"; do
  in_log "capture: recording sound from $source" || fail "the start did not log recording sound from $source"
done
# No block of the track is quieter than a third of the usual level: no gap, at the pause either.
steady=$(python3 "$tones" steady "$sound/take.raw" 0.25 -0.25)
awk -v s="$steady" 'BEGIN {exit !(s > 0.33)}' || fail "a gap in the sound: the quietest block is $steady of the usual"

# 2. An unknown microphone records the default one, with a warning.
session <<S
recording_start $(request unknown true ',"microphoneId":"no-such-microphone"')
sleep 2500
recording_stop
S
grep -q '^answer recording_stop .*"hasAudio":true' "$out" || fail "unknown microphone: $(cat "$out")"
in_log 'capture: microphone no-such-microphone not found' || fail "no warning for the unknown microphone"
decode "$own/unknown.mp4" "$sound/unknown.raw"
tone=$(amplitude "$sound/unknown.raw" 440 0.3)
awk -v a="$tone" 'BEGIN {exit !(a > 0.05)}' || fail "the default microphone was not recorded: 440 Hz at $tone"

# 3. The microphone unloaded mid-take: told once, the system sound goes on.
open_session
say "recording_start $(request lost)"
await 'answer recording_start'
say 'sleep 1200'
say 'wait'
sleep 1.3
pactl unload-module "$(pactl list short modules | awk '$2 == "module-pipe-source" {print $1}')"
wait_for 5 grep -q "Microphone sound went away mid-take" "$log" || fail "the lost microphone was not told"
say 'sleep 1500'
say 'recording_stop'
await 'answer recording_stop'
close_session
[[ $(grep -c "Microphone sound went away mid-take" "$log") == 1 ]] || fail "the lost microphone was told $(grep -c "Microphone sound went away" "$log") times"
decode "$own/lost.mp4" "$sound/lost.raw"
early=$(amplitude "$sound/lost.raw" 440 0.1)
gone=$(amplitude "$sound/lost.raw" 440 1.8)
system=$(amplitude "$sound/lost.raw" 880 1.8)
within_db "$early" 0.3 1 || fail "440 Hz before the loss: $early"
awk -v a="$gone" 'BEGIN {exit !(a < 0.01)}' || fail "440 Hz after the loss: $gone"
within_db "$system" 0.25 1 || fail "880 Hz after the microphone went: $system"

# 4. Sound and picture in step: three flashes, each with its beep, on the system sound alone.
pactl unload-module "$(pactl list short modules | awk '$2 == "module-sine" {print $1}')"
mkfifo "$sound/flash.in"
"$flash" 1200 100 400 300 <"$sound/flash.in" >"$sound/flash.out" &
flash_pid=$!
exec 9>"$sound/flash.in"
wait_for 10 grep -q '^0x' "$sound/flash.out" || fail "the flashing window did not open"
open_session
say "recording_start $(request sync false)"
await 'answer recording_start'
for n in 1 2 3; do
  sleep 0.7
  echo flash >&9
  wait_for 5 bash -c "[[ \$(grep -c flashed '$sound/flash.out') == $n ]]" || fail "flash $n"
done
say 'sleep 500'
say 'recording_stop'
await 'answer recording_stop'
close_session
exec 9>&-
wait "$flash_pid"
flash_pid=
ffprobe -v error -select_streams v -show_entries frame=pts_time -of default=nw=1:nk=1 "$own/sync.mp4" >"$sound/frames.txt"
ffmpeg -v error -i "$own/sync.mp4" -map 0:v -vf "crop=400:300:1200:100,scale=1:1:flags=area,format=gray" \
  -fps_mode passthrough -f rawvideo - >"$sound/frames.gray"
decode "$own/sync.mp4" "$sound/sync.raw"
python3 - "$sound/frames.txt" "$sound/frames.gray" "$sound/sync.raw" <<'P' || fail "sound and picture out of step"
import array, sys
times = [float(t) for t in open(sys.argv[1]).read().split()]
grays = open(sys.argv[2], "rb").read()
flashes = [times[i] for i in range(1, min(len(times), len(grays))) if grays[i] > 128 >= grays[i - 1]]
sound = array.array("f", open(sys.argv[3], "rb").read())[0::2]
beeps, quiet_since = [], 0
for i, x in enumerate(sound):
    if abs(x) > 0.1:
        if i - quiet_since > 48000 * 0.2:
            beeps.append(i / 48000)
        quiet_since = i
print("flashes", flashes, "beeps", beeps)
# A picture is taken at most every 33 ms, later on a busy machine: the middle pair must line up within
# 50 ms, and none may be off by more than 100 ms.
offsets = sorted(abs(a - b) for a, b in zip(flashes, beeps))
sys.exit(0 if len(flashes) == len(beeps) == 3 and offsets[1] <= 0.05 and offsets[2] <= 0.1 else 1)
P

# 5. A sound server that does not answer: the start gives up after 5 s and leaves nothing behind.
kill -STOP "$sound_daemon"
session <<S
recording_start $(request stalled)
S
kill -CONT "$sound_daemon"
has 'failure recording_start {"kind":"capture","message":"the recording'"'"'s sound took too long to start"}'
[[ -z $(ls "$own" | grep stalled) ]] || fail "a stalled server left: $(ls "$own")"

# 6. No sound server: the start fails on the microphone and leaves nothing behind.
stop_sound_server
export PULSE_SERVER=unix:$sound/nothing-listens
session <<S
recording_start $(request none)
S
grep -q '^failure recording_start {"kind":"capture","message":"the microphone could not be opened: ' "$out" \
  || fail "no server: $(cat "$out")"
[[ -z $(ls "$own" | grep none) ]] || fail "no server left: $(ls "$own")"

finish "take sound"
