#!/usr/bin/env bash
# The microphone commands from outside, through vx-cmd sessions and a private PulseAudio whose
# default microphone plays a 0.5 sine: the meter's readings per window, a restart leaving one
# stream, the input volume as pactl sees it, and the refusals. Also the fragment repair command's
# refusals of bad names.
set -uo pipefail
source "$(dirname "$0")/../media/session_lib.sh"
source "$(dirname "$0")/../../../tests/support/sound_server.sh"
sound=$(mktemp -d)
trap 'stop_sound_server; rm -rf "$sound"; cleanup' EXIT
saved_home=$HOME
start_sound_server "$sound" || exit 1
export HOME=$saved_home

source_outputs() { pactl list short source-outputs | wc -l; }

open_session
say '@home mic_meter_level'
await 'answer mic_meter_level null'
say '@home mic_meter_start'
await 'answer mic_meter_start null'
say 'sleep 400'
say '@home mic_meter_level'
await 'answer mic_meter_level {'
grep 'answer mic_meter_level {' "$out" | tail -1 | python3 -c '
import json, sys
line = sys.stdin.read().split(" ", 2)[2]
reading = json.loads(line)
assert list(reading) == ["level", "peak"], reading
assert abs(reading["level"] - 0.354) <= 0.01, reading
assert abs(reading["peak"] - 0.5) <= 0.01, reading
' || fail "the meter's reading: $(grep 'mic_meter_level {' "$out")"
say '@home mic_meter_start {"deviceId":"mic"}'
await 'answer mic_meter_start null'
wait_for 5 bash -c "[[ \$(pactl list short source-outputs | wc -l) == 1 ]]" || fail "a restart left $(source_outputs) streams"
say '@studio mic_meter_level'
await 'answer mic_meter_level null'
say '@home mic_meter_stop'
say '@home mic_meter_stop'
await 'answer mic_meter_stop null'
wait_for 5 bash -c '[[ $(pactl list short source-outputs | wc -l) == 0 ]]' || fail "the stopped meter still reads"
say '@home mic_meter_start {"deviceId":"no-such-microphone"}'
await 'answer mic_meter_start null'
say '@home mic_meter_stop'
close_session
lacks 'failure'

session <<'S'
mic_input_volume_set {"deviceId":"mic","volume":0.35}
mic_input_volume {"deviceId":"mic"}
mic_input_volume {"deviceId":"nothing"}
mic_input_volume_set {"deviceId":"nothing","volume":0.5}
mic_input_volume_set {"volume":1e39}
mic_input_volume_set {"volume":1.5}
mic_input_volume
media_repair_fragments {"name":"../x.mp4"}
media_repair_fragments {"name":".x.mp4"}
media_repair_fragments {"name":"missing.mp4"}
S
has 'answer mic_input_volume_set null'
has 'answer mic_input_volume 0.3500061'
has 'answer mic_input_volume null'
has 'failure mic_input_volume_set {"kind":"invalid","message":"that microphone is not connected"}'
has 'failure mic_input_volume_set {"kind":"invalid","message":"volume is not a number"}'
has 'answer mic_input_volume 1.0'
has 'failure media_repair_fragments {"kind":"invalid","message":"not a media file name: \"../x.mp4\""}'
has 'failure media_repair_fragments {"kind":"invalid","message":"not a media file name: \".x.mp4\""}'
has 'failure media_repair_fragments {"kind":"io","message":"No such file or directory (os error 2)"}'
pactl get-source-volume mic | grep -q " 100% " || fail "1.5 did not set 100 %: $(pactl get-source-volume mic)"

((failures == 0)) && echo "all microphone command checks passed"
exit $((failures > 0))
