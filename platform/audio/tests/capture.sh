#!/usr/bin/env bash
# Sound input through a private PulseAudio: the microphone (a pipe source playing 440 Hz) and the
# system sound (the null sink's monitor playing 880 Hz), an unknown microphone falling back to the
# default, the input volume, a microphone unloaded while read, and no server at all.
set -uo pipefail
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../tests/support/sound_server.sh"
work=$(mktemp -d)
cleanup() { stop_sound_server; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
value() { awk -v k="$1" '$1 == k {print $2}' "$2"; }
near() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN {exit !((a - b) <= d && (b - a) <= d)}'; }

start_sound_server "$work" || exit 1
play_system_tone 880 0.25

"$probe" record microphone - 1.5 >"$work/mic.txt"
grep -qx "label the microphone mic" "$work/mic.txt" || fail "microphone label: $(cat "$work/mic.txt")"
near "$(value tone440 "$work/mic.txt")" 0.5 0.02 || fail "440 Hz at 0.5 from the microphone: $(cat "$work/mic.txt")"
near "$(value tone880 "$work/mic.txt")" 0 0.01 || fail "no 880 Hz in the microphone: $(cat "$work/mic.txt")"
# However long the sound waited, a stamp reaches back at most 200 ms past it: the stream follows on
# from its last packet for up to that long before it starts afresh.
near "$(value age_past_waiting_ms "$work/mic.txt")" 0 250 || fail "packets stamped too far back: $(cat "$work/mic.txt")"

"$probe" record system - 1.5 >"$work/system.txt"
grep -qx "label the system sound of the output device" "$work/system.txt" || fail "system label: $(cat "$work/system.txt")"
near "$(value tone880 "$work/system.txt")" 0.25 0.02 || fail "880 Hz at 0.25 from the monitor: $(cat "$work/system.txt")"
near "$(value tone440 "$work/system.txt")" 0 0.01 || fail "no 440 Hz in the monitor: $(cat "$work/system.txt")"
near "$(value age_past_waiting_ms "$work/system.txt")" 0 250 || fail "system packets stamped too far back: $(cat "$work/system.txt")"
# Packet times run on without gaps, read from the monitor: the null sink renders on the sound server's
# clock, and a server held off the processor catches up by the frames it missed. The microphone here
# is a pipe that ffmpeg fills; on a busy machine that pipe backs up and then arrives all at once, so
# its own times jump whatever the source does with them.
near "$(value jump_ms "$work/system.txt")" 0 30 || fail "packet times jump: $(cat "$work/system.txt")"

"$probe" record microphone no-such-source 0.5 >"$work/fallback.txt"
grep -qx "label the microphone mic" "$work/fallback.txt" || fail "unknown id not recorded from the default: $(cat "$work/fallback.txt")"
grep -q "^fallback " "$work/fallback.txt" || fail "unknown id without its reason: $(cat "$work/fallback.txt")"

# Volume: 0.35 is what pactl calls 35 %, read back as the server keeps it.
[[ $("$probe" volume-set mic 0.35) == set ]] || fail "volume 0.35 not set"
pactl get-source-volume mic | grep -q " 35% " || fail "pactl after 0.35: $(pactl get-source-volume mic)"
[[ $("$probe" volume-get mic) == 0.350006104 ]] || fail "volume read back: $("$probe" volume-get mic)"
[[ $("$probe" volume-get -) == 0.350006104 ]] || fail "default microphone's volume: $("$probe" volume-get -)"
pactl set-source-volume mic 150%
[[ $("$probe" volume-get mic) == 1 ]] || fail "a level above normal reads as 1: $("$probe" volume-get mic)"
[[ $("$probe" volume-get nothing-here) == none ]] || fail "unknown id's volume"
[[ $("$probe" volume-set nothing-here 0.5) == not-connected* ]] || fail "unknown id's volume set"

# The microphone unloaded while it is read: the stream ends as gone, not moved to another source.
"$probe" until-lost mic >"$work/lost.txt" 2>&1 &
reader=$!
wait_for 10 grep -qx open "$work/lost.txt" || fail "until-lost did not open: $(cat "$work/lost.txt")"
pactl unload-module "$(pactl list short modules | awk '$2 == "module-pipe-source" {print $1}')"
wait "$reader"
[[ $(tail -n 1 "$work/lost.txt") == went-away ]] || fail "unloaded microphone ended as: $(cat "$work/lost.txt")"

stop_sound_server
export PULSE_SERVER=unix:$work/nothing-listens
# Refused at once, with the system's reason ("Connection refused"), not after waiting out the deadline
# for an answer ("the sound server did not answer in time").
out=$("$probe" record microphone - 0.5)
[[ $out == "failure the microphone could not be opened: "* && $out != *" in time" ]] || fail "no server: $out"
out=$("$probe" record system - 0.5)
[[ $out == "failure the system sound could not be recorded: "* && $out != *" in time" ]] || fail "no server, system: $out"
[[ $("$probe" volume-get -) == none ]] || fail "no server's volume"

((failures == 0)) && echo "all sound input checks passed"
exit $((failures > 0))
