#!/usr/bin/env bash
# The video editor's voice-over bar in the real program, with a private PulseAudio whose default
# microphone plays a 440 Hz sine: Alt+Shift+A opens the bar, Space counts 3-2-1 and records, Space keeps
# the take as "Voice-over 1" with its file `<id>.audio-<sound id>` holding one AAC stream whose 440 Hz
# tone is heard within 50 ms of the sound's start; Esc while live leaves no file; a screen recording
# running keeps the bar shut with its reason; the microphone unloaded mid-take keeps the take and says
# "The microphone was disconnected".
#   live_video_voice_over.sh HOST VX_CMD
set -uo pipefail
host=$(realpath "$1")
vx_cmd=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# The sound server first: its helpers' wait_for gives way to the session's once it runs.
sound=$(mktemp -d)
source "$here/../../../tests/support/sound_server.sh"
start_sound_server "$sound" || exit 1
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; stop_sound_server; rm -rf "$home" "$sound"' EXIT
abort() { fail "$*"; finish "video voice-over live"; }
no_compositor=1
source "$here/capture_session.sh"
out=$shots
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
mkdir -p "$media"
id=rec-voice

bash "$here/counter_video.sh" "$home/counter.mp4" 30 640x360 30 || abort "no screen fixture"
cp "$home/counter.mp4" "$media/$id.mp4"
python3 - "$id" "$home/$id.json" <<'PY'
import json, sys
rid, path = sys.argv[1], sys.argv[2]
clip = {"id": f"clip-{rid}", "sourceId": rid, "startMs": 0, "offsetMs": 0, "durationMs": 30000,
        "muted": False, "fadeInMs": 0, "fadeOutMs": 0, "transitionIn": "fade", "transitionOut": "fade"}
source = {"id": rid, "kind": "recording", "name": "Recording", "durationMs": 30000, "width": 640, "height": 360}
edits = {"sources": {rid: source}, "lanes": [{"id": "lane-base", "name": "Video", "clips": [clip]}],
         "zoomsGenerated": True, "marksGenerated": True, "eventSoundsGenerated": True}
open(path, "w").write(json.dumps({"edits": edits, "history": {"past": [], "future": []}}))
PY
"$vx_cmd" edits_put --body "$home/$id.json" --header x-edits-kind=recording --header x-edits-id="$id" \
  >>"$home/program.out" 2>&1 || abort "the edits could not be stored"

VX_LIVE_PRODUCT_PAGES=1 VX_LIVE_STUDIO_QUERY="id=$id" "$host" >>"$home/program.out" 2>&1 &
program=$!
wait_for 'studio_id=$(window_with_role studio) && is_viewable "$studio_id"' 600 || abort "no studio window"
if wait_for 'home_id=$(window_with_role home) && is_viewable "$home_id"' 100; then
  timeout 5 xdotool windowminimize "$home_id" 2>/dev/null
  timeout 5 xdotool windowmove "$home_id" 1910 1070 2>/dev/null
fi
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
wait_for 'atspi center "push button" "Record voice-over" >/dev/null' 300 || abort "no Record voice-over button"
eval "$(xdotool getwindowgeometry --shell "$studio_id")"
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + 120)) click 1
keys() { xdotool key --clearmodifiers "$@"; }
takes() { find "$media" -name "$id.audio-audio-*" ! -name "*.part" | sort; }
# A take recording: the recorder writes its file under a working name until it stops.
recording_take() { [[ -n $(find "$media" -name "$id.audio-audio-*.part") ]]; }
# Waits until a take has run for $1 seconds since its working file appeared.
take_runs() {
  wait_for recording_take 300 || return 1
  local began=$SECONDS
  wait_for "((SECONDS - began >= $1))" 600
}
# A field of the stored document's first voice-over sound.
voice_field() {
  local answer
  answer=$("$vx_cmd" edits_get "{\"kind\":\"recording\",\"ids\":[\"$id\"]}" 2>>"$home/program.out") || return 1
  python3 - "$answer" "$id" "$1" <<'PY'
import json, sys
text = sys.argv[1]
edits = json.loads(text[text.index("{"):])[sys.argv[2]]["edits"]
print([s for s in edits.get("audioClips", []) if s.get("voiceOver")][0][sys.argv[3]])
PY
}
# The voice-over sounds of the stored document, by name, comma-separated.
voice_names() {
  local answer
  answer=$("$vx_cmd" edits_get "{\"kind\":\"recording\",\"ids\":[\"$id\"]}" 2>>"$home/program.out") || return 1
  python3 - "$answer" "$id" <<'PY'
import json, sys
text = sys.argv[1]
edits = json.loads(text[text.index("{"):])[sys.argv[2]]["edits"]
print(",".join(s["name"] for s in edits.get("audioClips", []) if s.get("voiceOver")))
PY
}
text_shows() {
  local until=$((SECONDS + ${2:-60}))
  local shown
  # Read whole before matching: grep -q ending the pipe early fails the walk under pipefail.
  until shown=$(atspi text 2>/dev/null) && grep -qE -- "$1" <<<"$shown"; do
    ((SECONDS >= until)) && return 1
  done
}

echo "-- Alt+Shift+A opens the bar; Space counts in and records; Space keeps the take"
keys alt+shift+a
text_shows "^Space to record .+ Esc to close$" ||
  { import -window "$studio_id" "$out/no-bar.png"; abort "Alt+Shift+A did not open the voice-over bar: $(atspi text | grep -i -m3 "voice\|microphone\|record")"; }
import -window "$studio_id" "$out/bar-ready.png"
keys space
take_runs 2 || abort "no take ran for 2 s"
import -window "$studio_id" "$out/bar-live.png"
keys space
wait_for '[[ -n $(takes) ]]' 300 || fail "no take file after keeping"
wait_for '[[ $(voice_names) == "Voice-over 1" ]]' 300 || fail "no sound named Voice-over 1 after keeping the take: $(voice_names)"
import -window "$studio_id" "$out/kept.png"
[[ $(takes | wc -l) == 1 ]] || fail "one take file expected: $(takes)"
take=$(takes | head -1)
streams=$(ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 "$take")
[[ $streams == aac,audio ]] || fail "the take holds: $streams"
# The tone is in the file: its level is far above silence.
level=$(ffmpeg -v info -nostats -i "$take" -af volumedetect -f null - 2>&1 | sed -n 's/.*mean_volume: \(-*[0-9.]*\) dB/\1/p')
python3 -c "import sys; sys.exit(0 if float('${level:--200}') > -30 else 1)" || fail "the take is silent: mean ${level:-?} dB"
# Played back, the sound starts `offsetMs` into its file: from there the microphone's 440 Hz tone (on
# all along) must be heard within 50 ms, and be that tone (zero crossings over the next 200 ms).
offset=$(voice_field offsetMs) || fail "no offset stored for the kept take"
heard=$(ffmpeg -v error -i "$take" -ac 1 -ar 48000 -f f32le - | python3 -c '
import array, sys
samples = array.array("f", sys.stdin.buffer.read())
start = round(float(sys.argv[1]) * 48)
for at in range(start, len(samples) - 48, 48):
    if max(abs(v) for v in samples[at:at + 48]) > 0.1:
        window = samples[at:at + 9600]
        crossings = sum(1 for a, b in zip(window, window[1:]) if (a < 0) != (b < 0))
        print(f"{(at - start) / 48:.0f} {crossings / 2 / (len(window) / 48000):.0f}")
        break
else:
    print("none 0")
' "${offset:-0}")
read -r onset_ms tone_hz <<<"$heard"
echo "the tone is heard ${onset_ms:-?} ms after the sound's start (offset ${offset:-?} ms), at ${tone_hz:-?} Hz"
[[ $onset_ms != none ]] && ((onset_ms <= 50)) ||
  fail "the tone is heard ${onset_ms:-?} ms after the sound's start (offset ${offset:-?} ms), not within 50 ms"
((tone_hz >= 420 && tone_hz <= 460)) || fail "the sound heard is ${tone_hz:-?} Hz, not the 440 Hz tone"

echo "-- Esc while live leaves no file"
keys alt+shift+a
text_shows "^Space to record .+ Esc to close$" || fail "the bar did not open again"
keys space
take_runs 0 || fail "the second take did not go live"
keys Escape
text_shows "^Space to record .+ Esc to close$" ||
  { import -window "$studio_id" "$out/after-esc.png"; fail "Esc did not return to the ready bar"; }
wait_for '! recording_take' 300 || fail "the thrown-away take's working file stays"
[[ $(takes | wc -l) == 1 ]] || fail "a thrown-away take left a file: $(takes)"

echo "-- a screen recording running keeps the bar shut"
keys Escape
bar_shut() {
  local shown
  shown=$(atspi text 2>/dev/null) && ! grep -qE -- "Esc to close$" <<<"$shown"
}
wait_for bar_shut 300 || fail "Esc did not close the bar"
home_id=$(window_with_role home)
timeout 5 xdotool windowmove "$home_id" 0 0 2>/dev/null
timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null
xdotool key ctrl+2
click_control "push button" "Start Recording"
if wait_for 'panel_id=$(window_with_role panel) && is_viewable "$panel_id"' 600; then
  timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
  keys alt+shift+a
  text_shows "^Stop the screen recording to record a voice-over$" 30 ||
    { import -window root "$out/recording-runs.png"; fail "no refusal while a screen recording runs"; }
  import -window root "$out/recording-runs.png"
  click_control "push button" "Stop"
  wait_for '! is_viewable "$panel_id" 2>/dev/null' 600 || fail "the screen recording did not stop"
  timeout 5 xdotool windowminimize "$home_id" 2>/dev/null
else
  fail "the screen recording did not start"
fi
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + 120)) click 1
keys alt+shift+a
text_shows "^Space to record .+ Esc to close$" || fail "the bar did not open after the screen recording"

echo "-- the microphone unloaded mid-take keeps the take"
keys space
take_runs 1 || fail "the third take did not run"
pactl unload-module "$(pactl list short modules | awk '$2 == "module-pipe-source" {print $1}')"
text_shows "^The microphone was disconnected$" 30 ||
  { import -window "$studio_id" "$out/disconnected.png"; fail "no notice that the microphone was disconnected"; }
# Nothing is pressed: only the recorder's end event can keep this take.
wait_for '[[ $(voice_names) == "Voice-over 1,Voice-over 2" ]]' 300 || fail "the take cut short was not kept: $(voice_names)"
wait_for '[[ $(takes | wc -l) == 2 ]]' 100 || fail "the kept take's file is missing: $(takes)"

end_program || fail "the program did not end"
program=
finish "video voice-over live"
