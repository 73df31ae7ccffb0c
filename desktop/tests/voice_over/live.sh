#!/usr/bin/env bash
# Voice-over from outside, through vx-cmd sessions and a private PulseAudio whose default microphone
# plays a 0.5 sine at 440 Hz: a kept take read back with ffprobe and its level held against parec
# of the same microphone, a thrown-away take, the refusals, a take running at exit, the microphone
# unloaded mid-take, and no sound server at all.
set -uo pipefail
source "$(dirname "$0")/../media/session_lib.sh"
source "$(dirname "$0")/../../../tests/support/sound_server.sh"
sound=$(mktemp -d)
trap 'stop_sound_server; rm -rf "$sound"; cleanup' EXIT
saved_home=$HOME
start_sound_server "$sound" || exit 1
export HOME=$saved_home
mkdir -p "$own"

# RMS in dB of raw float32 stereo, leaving out the first and last quarter second.
rms_db() {
  python3 -c '
import array, math, sys
data = array.array("f", open(sys.argv[1], "rb").read())
cut = 48000 // 4 * 2
body = data[cut:len(data) - cut] if len(data) > 4 * cut else data
print("%.3f" % (10 * math.log10(sum(x * x for x in body) / max(len(body), 1) + 1e-20)))
' "$1"
}

# 1. A kept take: one AAC stream, 48 kHz stereo, as long as it says, nothing left beside it.
session <<'S'
voice_over_stop {"keep":true}
@studio voice_over_start {"filename":"talk.audio-1"}
@studio voice_over_start {"filename":"talk.audio-2"}
@home voice_over_start {"filename":"talk.audio-1"}
sleep 1500
@studio voice_over_stop {"keep":true}
@studio voice_over_stop {"keep":true}
S
has 'failure voice_over_stop {"kind":"invalid","message":"no voice-over is recording in this window"}'
grep -q '^answer voice_over_start {"startedAtMs":[0-9]\{13\}}$' "$out" || fail "start answer: $(grep voice_over_start "$out")"
has 'failure voice_over_start {"kind":"busy","message":"a voice-over is already recording in this window"}'
has 'failure voice_over_start {"kind":"invalid","message":"talk.audio-1 already exists"}'
kept=$(grep '^answer voice_over_stop {' "$out" | cut -d' ' -f3-)
[[ $kept =~ ^\{\"durationMs\":([0-9]+),\"leadMs\":([0-9]+)\}$ ]] || fail "stop answer: $kept"
duration=${BASH_REMATCH[1]:-0} lead=${BASH_REMATCH[2]:-0}
((duration >= 1400 && duration <= 2200)) || fail "durationMs $duration for a 1.5 s take"
((lead <= 2000)) || fail "leadMs $lead"
has 'failure voice_over_stop {"kind":"invalid","message":"no voice-over is recording in this window"}'
file=$own/talk.audio-1
[[ $(ls "$own") == talk.audio-1 ]] || fail "the media folder holds: $(ls "$own")"
[[ $(ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 "$file") == aac,48000,2 ]] \
  || fail "streams: $(ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 "$file")"
[[ $(ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 "$file") == mov,mp4,* ]] || fail "not an MP4"
file_ms=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file" | awk '{printf "%d", $1 * 1000}')
((file_ms >= duration - 30 && file_ms <= duration + 30)) || fail "the file lasts $file_ms ms, durationMs $duration"
ffmpeg -v error -i "$file" -f f32le -ac 2 -ar 48000 "$sound/take.raw"
timeout 5 parec -d mic --format=float32le --rate=48000 --channels=2 --raw --latency-msec=20 >"$sound/ref.raw" &
reference=$!
wait_for 10 bash -c "(( \$(stat -c %s '$sound/ref.raw') > 48000 * 8 * 2 ))" || fail "parec gave no reference"
kill "$reference" 2>/dev/null
wait "$reference" 2>/dev/null
take_db=$(rms_db "$sound/take.raw") ref_db=$(rms_db "$sound/ref.raw")
awk -v a="$take_db" -v b="$ref_db" 'BEGIN {exit !((a - b) <= 1 && (b - a) <= 1)}' \
  || fail "the take's level $take_db dB, parec's $ref_db dB"
in_log 'voice-over: kept' || fail "no kept line in the log"

# 2. Thrown away: nothing on disk; bad names refused before anything happens.
session <<'S'
@studio voice_over_start {"filename":"gone.audio-1"}
sleep 300
@studio voice_over_stop {"keep":false}
@studio voice_over_start {"filename":"talk.audio-1.m4a"}
@studio voice_over_start {"filename":".audio-1"}
S
has 'answer voice_over_stop null'
has 'failure voice_over_start {"kind":"invalid","message":"not a voice-over file name: talk.audio-1.m4a"}'
has 'failure voice_over_start {"kind":"invalid","message":"not a media file name: \".audio-1\""}'
[[ $(ls "$own") == talk.audio-1 ]] || fail "after a thrown-away take the media folder holds: $(ls "$own")"

# 3. A take still recording when the program ends is thrown away.
session <<'S'
@studio voice_over_start {"filename":"exit.audio-1"}
sleep 300
S
grep -q '^answer voice_over_start {"startedAtMs"' "$out" || fail "exit take did not start: $(cat "$out")"
[[ $(ls -a "$own" | grep -c exit) == 0 ]] || fail "a take running at exit left: $(ls "$own")"

# 4. The microphone unloaded mid-take: the window is told, the sound so far is kept.
open_session
say '@studio voice_over_start {"filename":"lost.audio-1"}'
await 'answer voice_over_start'
say 'sleep 500'
say 'wait'
sleep 0.6
pactl unload-module "$(pactl list short modules | awk '$2 == "module-pipe-source" {print $1}')"
say 'wait voice-over://ended device-lost 5'
await 'voice-over://ended'
say '@studio voice_over_stop {"keep":true}'
await 'answer voice_over_stop'
close_session
has 'event voice-over://ended {"reason":"device-lost"} to studio'
has 'waited voice-over://ended device-lost'
[[ $(grep -c 'voice-over://ended' "$out") == 2 ]] || fail "the end was told more than once: $(cat "$out")"
grep -q '^answer voice_over_stop {"durationMs":[1-9][0-9]*,' "$out" || fail "lost take: $(grep voice_over_stop "$out")"
[[ -f $own/lost.audio-1 && ! -e $own/lost.audio-1.part ]] || fail "the lost take's file: $(ls "$own")"
in_log 'voice-over: the microphone went away mid-take' || fail "no warning for the lost microphone"

# 5. No sound server: the microphone's failure, nothing left running or on disk.
stop_sound_server
export PULSE_SERVER=unix:$sound/nothing-listens
session <<'S'
@studio voice_over_start {"filename":"none.audio-1"}
@studio voice_over_stop {"keep":true}
S
grep -q '^failure voice_over_start {"kind":"capture","message":"the microphone could not be opened: ' "$out" \
  || fail "no server: $(cat "$out")"
has 'failure voice_over_stop {"kind":"invalid","message":"no voice-over is recording in this window"}'
[[ $(ls -a "$own" | grep -c none) == 0 ]] || fail "no server left: $(ls "$own")"

finish "voice-over"
