#!/usr/bin/env bash
# The video editor's voice-over bar in the real program, with a private PulseAudio whose default
# microphone is silent until the test starts its 440 Hz sine: Alt+Shift+A opens the bar, Space counts
# 3-2-1 and records, the sine starts a second into the take, Space keeps the take as "Voice-over 1" with
# its file `<id>.audio-<sound id>` holding one AAC stream in which the sine begins where the take's
# timeline puts the moment it began, within 50 ms; Esc while live leaves no file; a screen recording
# running keeps the bar shut with its reason; the microphone unloaded mid-take keeps the take and says
# "The microphone was disconnected". The Sound panel says that this take has no keypress timing.
#   live_video_voice_over.sh HOST VX_CMD
set -uo pipefail
host=$(realpath "$1")
vx_cmd=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# The sound server first: its helpers' wait_for gives way to the session's once it runs.
sound=$(mktemp -d)
source "$here/../../../tests/support/sound_server.sh"
MIC_FEED=cued start_sound_server "$sound" || exit 1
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
move_pointer $((X + WIDTH / 2)) $((Y + 120)) && xdotool click 1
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
# The bar's notices show for 4 s: looked for again at once inside one look, in the studio's window
# alone, so that a look slowed by a busy machine cannot fall between a notice's showing and its going.
notice_shows() { ATSPI_WINDOW="Vestrolux Studio" timeout 40 /usr/bin/python3 "$here/atspi.py" waittext "$1" 30 >/dev/null; }

# The wall clock in ms, the clock the page's log and the microphone's feed both read.
wall_ms() { date +%s%3N; }
# A number the program's log gives after the text $1 (the last such line).
logged_ms() { grep -o -- "$1 [0-9]*" "$log" 2>/dev/null | tail -1 | grep -o '[0-9]*$'; }

echo "-- the Sound panel: this take timed no keypresses"
text_shows "^No keypress timing in this recording. Enable keypress sounds and allow Input Monitoring before your next take.$" ||
  fail "no note that the take has no keypress timing"

echo "-- Alt+Shift+A opens the bar; Space counts in and records; Space keeps the take"
keys alt+shift+a
text_shows "^Space to record .+ Esc to close$" ||
  { import -window "$studio_id" "$out/no-bar.png"; abort "Alt+Shift+A did not open the voice-over bar: $(atspi text | grep -i -m3 "voice\|microphone\|record")"; }
import -window "$studio_id" "$out/bar-ready.png"
keys space
wait_for '[[ -n $(logged_ms "take live at") ]]' 300 || abort "the take did not go live (no line in the log)"
live_ms=$(logged_ms "take live at")
clock_ms=$(logged_ms "its clock from")
answered_ms=$(logged_ms "the recorder answered at")
# The microphone has been silent so far; its sine starts a second into the take and runs 1.5 s.
wait_for '(($(wall_ms) >= live_ms + 1000))' 300
mic_tone_now
tone=$(mic_tone_report) || abort "the microphone's sine did not start"
wait_for '(($(wall_ms) >= live_ms + 2500))' 300
import -window "$studio_id" "$out/bar-live.png"
keys space
wait_for '[[ -n $(takes) ]]' 300 || fail "no take file after keeping"
wait_for '[[ $(voice_names) == "Voice-over 1" ]]' 300 || fail "no sound named Voice-over 1 after keeping the take: $(voice_names)"
import -window "$studio_id" "$out/kept.png"
[[ $(takes | wc -l) == 1 ]] || fail "one take file expected: $(takes)"
take=$(takes | head -1)
streams=$(ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 "$take")
[[ $streams == aac,audio ]] || fail "the take holds: $streams"
# Where the sine must begin in the file. The take's sound starts `offsetMs` into its file at the moment
# playback left the start: by the page's log, the take's clock start (the recorder's answer) plus the
# playback lag it measured on that clock. The sine went into the microphone's pipe at `wallMs` (the
# same wall clock) behind `queuedMs` of sound still in the pipe, so the server read it that much later.
# Played back, the sine must sound as far after the sound's start as it began after the playback's.
offset=$(voice_field offsetMs) || fail "no offset stored for the kept take"
kept_line=$(grep -o "voice-over: kept .*playback lag.*" "$log" | tail -1)
lag=$(grep -o "playback lag [0-9]* ms" <<<"$kept_line" | grep -o '[0-9]*')
echo "take live at $live_ms, $((live_ms - ${answered_ms:-$live_ms})) ms after the recorder answered, its clock from ${clock_ms:-?}; $kept_line; the sine: $tone"
heard=$(ffmpeg -v error -i "$take" -ac 1 -ar 48000 -f f32le - | python3 -c '
import array, json, sys
samples = array.array("f", sys.stdin.buffer.read())
offset, clock, lag, tone = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), json.loads(sys.argv[4])
expected = offset + (tone["wallMs"] + tone["queuedMs"]) - (clock + lag)
# The sine plays at 0.5: its first millisecond above half of that is its start (the coder smears a
# little sound ahead of a sudden start, far below this).
onset = next((at for at in range(0, len(samples) - 48, 48) if max(abs(v) for v in samples[at:at + 48]) > 0.25), None)
if onset is None:
    print("none none 0 0")
    sys.exit()
before = max((abs(v) for v in samples[:max(0, onset - 48 * 30)]), default=0)
window = samples[onset:onset + 9600]
crossings = sum(1 for a, b in zip(window, window[1:]) if (a < 0) != (b < 0))
print(f"{onset / 48:.0f} {expected:.0f} {crossings / 2 / (len(window) / 48000):.0f} {before:.3f}")
' "${offset:-0}" "${clock_ms:-$live_ms}" "${lag:-0}" "$tone")
read -r onset_ms expected_ms tone_hz before_peak <<<"$heard"
echo "the sine begins ${onset_ms:-?} ms into the take's file, expected at ${expected_ms:-?} ms (offset ${offset:-?} ms, lag ${lag:-not measured} ms); ${tone_hz:-?} Hz; peak before it ${before_peak:-?}"
[[ $onset_ms =~ ^[0-9]+$ && $expected_ms =~ ^-?[0-9]+$ ]] && ((onset_ms - expected_ms <= 50 && expected_ms - onset_ms <= 50)) ||
  fail "the sine begins ${onset_ms:-?} ms into the file, not within 50 ms of ${expected_ms:-?} ms"
((tone_hz >= 420 && tone_hz <= 460)) || fail "the sound heard is ${tone_hz:-?} Hz, not the 440 Hz tone"
# Before the sine the microphone was silent, and the take says so: the check above could not pass on a
# sine heard from the take's start.
python3 -c "import sys; sys.exit(0 if float('${before_peak:-1}') < 0.05 else 1)" ||
  fail "the take is not silent before the sine: peak ${before_peak:-?}"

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
  notice_shows "^Stop the screen recording to record a voice-over$" ||
    { import -window root "$out/recording-runs.png"; fail "no refusal while a screen recording runs"; }
  import -window root "$out/recording-runs.png"
  # The panel's button is looked for in the panel alone: a walk through the studio and the recording's
  # overlays as well takes seconds a look while the screen is recorded on a busy machine.
  ATSPI_WINDOW="Vestrolux Panel" click_control "push button" "Stop"
  wait_for '! is_viewable "$panel_id" 2>/dev/null' 600 || fail "the screen recording did not stop"
  timeout 5 xdotool windowminimize "$home_id" 2>/dev/null
else
  fail "the screen recording did not start"
fi
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
move_pointer $((X + WIDTH / 2)) $((Y + 120)) && xdotool click 1
keys alt+shift+a
text_shows "^Space to record .+ Esc to close$" || fail "the bar did not open after the screen recording"

echo "-- the microphone unloaded mid-take keeps the take"
keys space
take_runs 1 || fail "the third take did not run"
pactl unload-module "$(pactl list short modules | awk '$2 == "module-pipe-source" {print $1}')"
notice_shows "^The microphone was disconnected$" ||
  { import -window "$studio_id" "$out/disconnected.png"; fail "no notice that the microphone was disconnected"; }
# Nothing is pressed: only the recorder's end event can keep this take.
wait_for '[[ $(voice_names) == "Voice-over 1,Voice-over 2" ]]' 300 || fail "the take cut short was not kept: $(voice_names)"
wait_for '[[ $(takes | wc -l) == 2 ]]' 100 || fail "the kept take's file is missing: $(takes)"

end_program || fail "the program did not end"
program=
finish "video voice-over live"
