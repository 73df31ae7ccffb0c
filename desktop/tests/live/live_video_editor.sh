#!/usr/bin/env bash
# The video editor in the real program, on a recording that carries its frame number as a bar of
# blocks: opening, the editor's keys and their saved result, playback read from the bar in screenshots
# (cuts, joined clips, gaps, the out point, a 2× clip), reopening, a recording whose file is gone,
# leftover sound files, and the saved edits read from outside once the program has ended.
#   live_video_editor.sh HOST VX_CMD
# HOST is the live test host, run with the program's own pages and the studio opened with a query.
set -uo pipefail
host=$(realpath "$1")
vx_cmd=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "video editor live"; }
# No compositing manager: the shell paints the way it does without a GPU, where
# requestVideoFrameCallback never fires; playback must not need it.
no_compositor=1
source "$here/capture_session.sh"
out=$shots
data=$XDG_DATA_HOME/com.vestrolux.desktop
media=$data/media
mkdir -p "$media"
read_counter() { python3 "$here/counter_read.py" "$@"; }

# Ten seconds at 30 frames a second: frame n is shown at n/30 s.
bash "$here/counter_video.sh" "$media/rec-cut.mp4" 10 640x360 30 || abort "no fixture"

start_editor() {
  stage_crop=
  open_studio_on "$1"
  # Where the stage is, found once here (not in the subshells that read frames).
  [[ $1 == rec-gone ]] || wait_for stage_part 300 || fail "no stage in the editor of $1"
}
stop_editor() {
  end_program || fail "the program did not end"
  program=
}
# The stored document of a recording, as JSON ("" when there is none).
row() { sqlite3 "$data/edits.sqlite" "SELECT edits FROM recording_edits WHERE id = '$1'" 2>/dev/null; }
# A Python expression over the stored document `e` (its `edits`), printed as JSON.
edits() { row "$1" | python3 -c '
import json, sys
text = sys.stdin.read().strip()
e = json.loads(text) if text else None
try:
    print(json.dumps(eval(sys.argv[1])))
except Exception:
    print("null")' "$2"; }
# The clips of the stored document, one lane after another: "start+length@offset×speed" each.
clips() { row "$1" | python3 -c '
import json, sys
text = sys.stdin.read().strip()
e = json.loads(text) if text else {"lanes": []}
out = []
for lane in e["lanes"]:
    for c in sorted(lane["clips"], key=lambda c: c["startMs"]):
        out.append("%d+%d@%dx%s" % (round(c["startMs"]), round(c["durationMs"]), round(c["offsetMs"]), c.get("speed", 1)))
print(",".join(out))'; }
keys() { xdotool key --clearmodifiers "$@"; }
# Space again only while it still plays: a slow run may have reached the out point, where it stopped.
pause() { atspi center "push button" Pause >/dev/null && keys space; }
# The stage's part of the studio window ("x y width height" in window pixels): everything above the
# toolbar. The timeline's clip pictures show the same green field, so the counter is looked for there only.
stage_part() {
  [[ -n $stage_crop ]] && return 0
  local point px py
  point=$(atspi center "push button" Play || atspi center "push button" Pause) || return 1
  read -r px py <<<"$point"
  eval "$(xdotool getwindowgeometry --shell "$studio_id")"
  stage_crop="0 0 $WIDTH $((py - Y - 20))"
}
# The frame number the stage shows now, read from a screenshot of the studio window.
shown_frame() {
  local shot=$out/frame.png
  [[ -n $stage_crop ]] || return 1
  import -window "$studio_id" "$shot" 2>/dev/null || return 1
  # shellcheck disable=SC2086
  read_counter "$shot" $stage_crop
}
# Waits until the stage shows frame $1 ± $2.
frame_near() { local f; f=$(shown_frame) && ((f >= $1 - $2 && f <= $1 + $2)); }
# The names of the timeline's clips, one a line ("Recording 0:02.0–0:05.0", with " 2×" at another speed).
# A clip shows whether it is selected (aria-pressed), which makes it a toggle button to AT-SPI.
clip_names() { atspi dump | sed -n "s/^'toggle button' '\(Recording [^']*\)'.*/\1/p"; }
# Clicks the timeline clip with that name.
click_clip() {
  local point
  point=$(atspi center "toggle button" "$1") || { fail "no clip $1: $(clip_names | paste -sd'|')"; return 1; }
  read -r x y <<<"$point"
  move_pointer "$x" "$y" && xdotool click 1
}
# Focus on the page without touching the timeline: a click on the stage.
focus_stage() {
  eval "$(xdotool getwindowgeometry --shell "$studio_id")"
  move_pointer $((X + WIDTH / 2)) $((Y + 120)) && xdotool click 1
}

echo "-- a recording whose file is gone"
start_editor rec-gone
atspi waittext "^That recording could not be opened. It may have been deleted.\$" 30 >/dev/null ||
  fail "no message for a missing file: $(atspi text | tail -5)"
snap gone
stop_editor

echo "-- opening makes one clip of the video's length"
start_editor rec-cut
wait_for '[[ $(clips rec-cut) == "0+10000@0x1" ]]' 600 || abort "no saved clip of 10 s: $(row rec-cut)"
[[ $(edits rec-cut 'e["lanes"][0]["clips"][0]["id"]') == '"clip-rec-cut"' ]] || fail "the clip is not clip-rec-cut: $(row rec-cut)"
wait_for 'frame_near 0 1' 300 || fail "the stage does not show frame 0: $(shown_frame)"
snap opened

echo "-- S at 2 s splits; the next cut is 2 s"
focus_stage
keys Home Right Right
wait_for 'frame_near 60 1' 300 || fail "Right Right did not show frame 60: $(shown_frame)"
keys s
wait_for '[[ $(clips rec-cut) == "0+2000@0x1,2000+8000@2000x1" ]]' 300 || fail "S did not split at 2 s: $(clips rec-cut)"
keys Right Right Right s
wait_for '[[ $(clips rec-cut) == "0+2000@0x1,2000+3000@2000x1,5000+5000@5000x1" ]]' 300 ||
  fail "S did not split at 5 s: $(clips rec-cut)"
keys Home ctrl+Right
wait_for 'frame_near 60 1' 300 || fail "Ctrl+Right did not go to the cut at 2 s: $(shown_frame)"
keys ctrl+Right ctrl+Right
wait_for 'frame_near 299 1' 300 || fail "Ctrl+Right did not stop at the end: $(shown_frame)"
keys ctrl+Left
wait_for 'frame_near 150 1' 300 || fail "Ctrl+Left did not go back to 5 s: $(shown_frame)"

echo "-- Delete closes the gap"
click_clip "Recording 0:02.0–0:05.0"
keys Delete
wait_for '[[ $(clips rec-cut) == "0+2000@0x1,2000+5000@5000x1" ]]' 300 || fail "Delete did not close the gap: $(clips rec-cut)"
snap removed

echo "-- across the cut, the next clip's offset frame shows"
focus_stage
keys Home ctrl+Right
wait_for 'frame_near 150 1' 300 || fail "at the cut the stage does not show frame 150: $(shown_frame)"
keys Home Right
wait_for 'frame_near 30 1' 300 || fail "1 s does not show frame 30: $(shown_frame)"
keys space
seen=()
for _ in $(seq 60); do
  f=$(shown_frame) && seen+=("$f")
  ((${f:-0} >= 160)) && break
done
pause
# Before the cut frames up to 60, after it from 150 on: nothing in between. (The frame at the cut
# itself is checked paused, above: screenshots come too slowly to catch it in passing.)
python3 - "${seen[@]}" <<'PY' || fail "playing across the cut showed: ${seen[*]}"
import sys
seen = [int(v) for v in sys.argv[1:]]
assert any(f >= 150 for f in seen), "the cut was never passed"
assert not any(61 < f < 149 for f in seen), "frames of the removed part showed"
PY
snap played-cut

echo "-- [ and ] step the clip's speed"
click_clip "Recording 0:02.0–0:07.0"
keys bracketright
wait_for '[[ $(clips rec-cut) == "0+2000@0x1,2000+4000@5000x1.25" ]]' 300 || fail "] did not make 1.25×: $(clips rec-cut)"
keys bracketleft
wait_for '[[ $(clips rec-cut) == "0+2000@0x1,2000+5000@5000x1" ]]' 300 || fail "[ did not come back to 1×: $(clips rec-cut)"

echo "-- I and O set the in and out points; Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y"
focus_stage
keys Home Right i Right Right o
wait_for '[[ $(edits rec-cut "[e[\"trimStartMs\"], e[\"trimEndMs\"]]") == "[1000, 3000]" ]]' 300 ||
  fail "I/O did not set 1 s and 3 s: $(edits rec-cut '[e["trimStartMs"], e["trimEndMs"]]')"
keys ctrl+z
wait_for '[[ $(edits rec-cut "e[\"trimEndMs\"]") == 7000 ]]' 300 || fail "Ctrl+Z did not undo the out point: $(edits rec-cut 'e["trimEndMs"]')"
keys ctrl+shift+z
wait_for '[[ $(edits rec-cut "e[\"trimEndMs\"]") == 3000 ]]' 300 || fail "Ctrl+Shift+Z did not redo it"
keys ctrl+z ctrl+y
wait_for '[[ $(edits rec-cut "e[\"trimEndMs\"]") == 3000 ]]' 300 || fail "Ctrl+Y did not redo it"

echo "-- reaching the out point stops at the in point"
keys Home Right Right
keys space
wait_for 'atspi center "push button" Play >/dev/null' 300 || fail "playing did not stop at the out point"
wait_for 'frame_near 30 1' 300 || fail "stopping did not go back to the in point (frame 30): $(shown_frame)"
keys Right Right Right Right Right Right o ctrl+Left
wait_for '[[ $(edits rec-cut "e[\"trimEndMs\"]") == 7000 ]]' 300 || fail "the out point did not go back to the end"

echo "-- joined clips play on without a switch; a 2× clip runs two source frames a frame"
# Two joined halves of the second clip: the split adds no cut to the picture.
keys Home Right Right Right Right s
wait_for '[[ $(clips rec-cut) == "0+2000@0x1,2000+2000@5000x1,4000+3000@7000x1" ]]' 300 || fail "no split at 4 s: $(clips rec-cut)"
keys Home Right Right Right
wait_for 'frame_near 180 1' 300 || fail "3 s does not show frame 180: $(shown_frame)"
switches=$(grep -c "video preview: slot switch" "$log")
keys space
seen=()
for _ in $(seq 80); do
  f=$(shown_frame) && seen+=("$f")
  ((${f:-0} >= 225)) && break
done
after=$(grep -c "video preview: slot switch" "$log")
pause
# Up to where it stopped (a slow run may have reached the out point and gone back to the in point).
python3 - "${seen[@]}" <<'PY' || fail "across the joint the frames were: ${seen[*]}"
import sys
seen = [int(v) for v in sys.argv[1:]]
played = seen[: next((i for i in range(1, len(seen)) if seen[i] < seen[i - 1]), len(seen))]
assert any(f < 210 for f in played) and any(f > 210 for f in played), "the joint was not passed"
PY
((after == switches)) || fail "joined clips switched slots"
# The last clip at 2×: a second of it is two seconds of its source.
click_clip "Recording 0:04.0–0:07.0"
keys bracketright bracketright bracketright
wait_for '[[ $(clips rec-cut) == "0+2000@0x1,2000+2000@5000x1,4000+1500@7000x2" ]]' 300 || fail "] ] ] did not make 2×: $(clips rec-cut)"
focus_stage
keys Home Right Right Right Right
wait_for 'frame_near 210 1' 300 || fail "the 2× clip's start does not show frame 210: $(shown_frame)"
keys Right
wait_for 'frame_near 270 1' 300 || fail "a second into the 2× clip does not show frame 270: $(shown_frame)"

echo "-- a gap shows its two lines"
click_clip "Recording 0:02.0–0:04.0"
keys Delete
wait_for '[[ $(clips rec-cut) == "0+2000@0x1,2000+1500@7000x2" ]]' 300 || fail "the middle clip was not removed: $(clips rec-cut)"
read -r x y <<<"$(atspi center "toggle button" "Recording 0:02.0–0:03.5 2×")"
move_pointer "$x" "$y" && xdotool mousedown 1
for step in 10 20 40 60 80; do move_pointer $((x + step)) "$y"; done
xdotool mouseup 1
wait_for '[[ $(edits rec-cut "e[\"lanes\"][0][\"clips\"][-1][\"startMs\"] > 2100") == true ]]' 300 || fail "the clip did not move: $(clips rec-cut)"
focus_stage
keys Home Right Right
atspi waittext "^No clip at this moment\$" 20 >/dev/null || fail "no gap title: $(atspi text | tail -6)"
atspi waittext "^Gap — this exports as black\$" 20 >/dev/null || fail "no gap note"
snap gap
saved=$(clips rec-cut)

echo "-- the shortcuts window says Alt works pressed after the button"
keys question
atspi waittext "press Alt after the button went down" 20 >/dev/null || fail "the shortcuts window does not mention Alt after the button"
snap shortcuts
keys Escape
stop_editor

echo "-- reopening shows the same timeline; the recording's clip removed stays removed"
start_editor rec-cut
atspi wait "toggle button" "Recording 0:00.0–0:02.0" 18 >/dev/null || fail "the reopened timeline lacks the first clip: $(clip_names | paste -sd'|')"
[[ $(clips rec-cut) == "$saved" ]] || fail "the reopened document changed: $(clips rec-cut), was $saved"
click_clip "Recording 0:00.0–0:02.0"
keys Delete
wait_for '[[ $(edits rec-cut "[c[\"id\"] for l in e[\"lanes\"] for c in l[\"clips\"] if c[\"id\"] == \"clip-rec-cut\"]") == "[]" ]]' 300 ||
  fail "the recording's clip was not removed"
stop_editor
start_editor rec-cut
wait_for '[[ -n $(clip_names) ]]' 300 || fail "the reopened editor shows no clip"
[[ $(edits rec-cut '[c["id"] for l in e["lanes"] for c in l["clips"] if c["id"] == "clip-rec-cut"]') == "[]" ]] ||
  fail "the recording's clip came back"
stop_editor

echo "-- from outside: the stored edits, their history and the change counter"
answer=$("$vx_cmd" edits_get '{"kind":"recording","ids":["rec-cut"]}' 2>>"$home/program.out")
python3 - "$answer" <<'PY' || fail "edits_get answered: ${answer:0:400}"
import json, sys
text = sys.argv[1]
row = json.loads(text[text.index("{"):])["rec-cut"]
edits = row["edits"]
stored = {"sources", "lanes", "style", "styleEnabled", "clickIndicators", "cursor", "zoomFeel", "webcam",
          "webcamSyncMs", "stage", "audioClips", "recordingVolume", "inputSounds", "eventSoundsGenerated",
          "recordingMuted", "voiceLevel", "speed", "lockedTracks", "trimStartMs", "trimEndMs", "zooms",
          "zoomEnabled", "letterbox", "letterboxEnabled", "letterboxMeasured", "overlays", "annotations",
          "shades", "zoomsGenerated", "marksGenerated", "captions", "clipLevels"}
assert set(edits) <= stored, f"fields outside the stored form: {set(edits) - stored}"
assert edits["clipLevels"] == "own"
assert 0 < len(row["history"]["past"]) <= 50
PY
counter=$("$vx_cmd" store_get '{"keys":["vestrolux_project_change:rec-cut"]}' 2>>"$home/program.out")
[[ $counter =~ \"vestrolux_project_change:rec-cut\":\ *([0-9]+) ]] && ((BASH_REMATCH[1] >= 5)) ||
  fail "the change counter was not raised for the changes: $counter"

echo "-- leftover sound files"
cp "$media/rec-cut.mp4" "$media/rec-sweep.mp4"
for name in old fresh undone; do head -c 100 /dev/zero >"$media/rec-sweep.audio-$name"; done
touch -d '2 hours ago' "$media/rec-sweep.audio-old" "$media/rec-sweep.audio-undone"
touch -d '10 minutes ago' "$media/rec-sweep.audio-fresh"
sound='{"id":"undone","name":"Take","startMs":0,"offsetMs":0,"durationMs":1000,"sourceDurationMs":1000,"volume":1,"fadeInMs":0,"fadeOutMs":0}'
printf '{"edits":{"lanes":[{"id":"lane-base","name":"Video","clips":[]}],"audioClips":[],"clipLevels":"own"},"history":{"past":[{"audioClips":[%s],"clipLevels":"own"}],"future":[]}}' "$sound" >"$home/sweep.json"
"$vx_cmd" edits_put --body "$home/sweep.json" --header x-edits-kind=recording --header x-edits-id=rec-sweep >>"$home/program.out" 2>&1 ||
  fail "the sweep fixture's edits could not be stored"
start_editor rec-sweep
wait_for '[[ ! -e $media/rec-sweep.audio-old ]]' 300 || fail "an unreferenced two-hour-old sound stayed"
[[ -e $media/rec-sweep.audio-fresh ]] || fail "an unreferenced ten-minute-old sound was removed"
[[ -e $media/rec-sweep.audio-undone ]] || fail "a sound named only by a past step was removed"
stop_editor

echo "-- a 9 MB history still saves the edits"
cp "$media/rec-cut.mp4" "$media/rec-big.mp4"
# A long take's key sounds: thousands of sounds in every step, fourteen steps back, just under the limit.
python3 - "$home/big.json" <<'PY'
import json, sys
sounds = [{"id": f"audio-key-{i}", "name": "Key", "startMs": i * 3, "offsetMs": 0, "durationMs": 200,
           "sourceDurationMs": 400, "volume": 0.5, "fadeInMs": 0, "fadeOutMs": 0} for i in range(3000)]
clip = {"id": "clip-rec-big", "sourceId": "rec-big", "startMs": 0, "offsetMs": 0, "durationMs": 10000}
source = {"id": "rec-big", "kind": "recording", "name": "Recording", "durationMs": 10000, "width": 640, "height": 360}
def step(trim):
    return {"sources": {"rec-big": source}, "lanes": [{"id": "lane-base", "name": "Video", "clips": [clip]}],
            "audioClips": sounds, "trimStartMs": trim, "trimEndMs": 10000, "clipLevels": "own"}
body = {"edits": step(0), "history": {"past": [step(0) for _ in range(14)], "future": []}}
text = json.dumps(body)
assert 6_000_000 < len(text) < 8_388_608, len(text)
open(sys.argv[1], "w").write(text)
PY
"$vx_cmd" edits_put --body "$home/big.json" --header x-edits-kind=recording --header x-edits-id=rec-big >>"$home/program.out" 2>&1 ||
  fail "the large fixture's edits could not be stored"
start_editor rec-big
atspi wait "toggle button" "Recording 0:00.0–0:10.0" 18 >/dev/null || fail "the large project did not open"
focus_stage
# Six steps more: the body would pass 8,388,608 bytes with all of them.
keys Home
for _ in 1 2 3 4 5 6; do keys Right i; done
wait_for '[[ $(edits rec-big "e[\"trimStartMs\"]") == 6000 ]]' 600 || fail "the last change of a large project was not saved: $(edits rec-big 'e["trimStartMs"]')"
past=$(sqlite3 "$data/edits.sqlite" "SELECT history FROM recording_edits WHERE id = 'rec-big'" | python3 -c 'import json, sys; print(len(json.load(sys.stdin)["past"]))')
((past < 20)) || fail "the history was not shortened to fit: $past steps back"
(($(grep -c "undo history was too large to save whole" "$log") == 1)) || fail "the shortened history was not logged once"
stop_editor

echo "-- black bars are measured on the recording's frames"
# The counter picture inside 60 rows of black above and below.
ffmpeg -v error -y -i "$media/rec-cut.mp4" -vf "pad=640:480:0:60:black" -c:v libx264 -preset veryfast -crf 20 -c:a copy \
  "$media/rec-bars.mp4" || abort "no letterboxed fixture"
start_editor rec-bars
measured='[e["letterbox"], e["letterboxMeasured"], e["letterboxEnabled"]]'
wait_for '[[ $(edits rec-bars "$measured") == "[{\"top\": 60, \"right\": 0, \"bottom\": 60, \"left\": 0}, true, true]" ]]' 300 ||
  fail "the bars were not measured: $(edits rec-bars "$measured")"
snap bars
stop_editor

echo "-- at 4 × 4 and at 0.25 × 0.25 the project clock keeps the project speed"
# A project at speed 4 of one clip at 4×: a minute of source is 15 s of timeline, played in 3.75 s.
# At 0.25 × 0.25 ten seconds of source are 40 s of timeline, played in 160 s.
bash "$here/counter_video.sh" "$media/rec-fast.mp4" 60 640x360 30 || abort "no minute-long fixture"
cp "$media/rec-cut.mp4" "$media/rec-slow.mp4"
for spec in "rec-fast 4 15000 60000" "rec-slow 0.25 40000 10000"; do
  read -r rid speed length source <<<"$spec"
  python3 - "$home/$rid.json" "$rid" "$speed" "$length" "$source" <<'PY'
import json, sys
path, rid, speed, length, source = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
clip = {"id": f"clip-{rid}", "sourceId": rid, "startMs": 0, "offsetMs": 0, "durationMs": length, "speed": speed}
src = {"id": rid, "kind": "recording", "name": "Recording", "durationMs": source, "width": 640, "height": 360}
edits = {"sources": {rid: src}, "lanes": [{"id": "lane-base", "name": "Video", "clips": [clip]}], "speed": speed,
         "trimStartMs": 0, "trimEndMs": length, "letterboxMeasured": True, "clipLevels": "own"}
json.dump({"edits": edits, "history": {"past": [], "future": []}}, open(path, "w"))
PY
  "$vx_cmd" edits_put --body "$home/$rid.json" --header x-edits-kind=recording --header x-edits-id="$rid" >>"$home/program.out" 2>&1 ||
    fail "the $rid fixture's edits could not be stored"
done
start_editor rec-fast
atspi wait "toggle button" "Recording 0:00.0–0:15.0 4×" 18 >/dev/null || fail "the 4 × 4 project did not open: $(clip_names | paste -sd'|')"
focus_stage
keys Home space
# Playing lasts 3.75 s: the button is looked for again at once inside one look, in the studio's window
# alone, so that a look slowed by a busy machine cannot outlast it.
ATSPI_WINDOW="Vestrolux Studio" atspi wait "push button" Pause 18 >/dev/null || fail "playing at 4 × 4 did not start"
# 3.75 s of playing; an element that plays slower than asked must not hold the playhead back with it.
wait_for 'atspi center "push button" Play >/dev/null' 300 || fail "at 4 × 4 the out point was not reached within 30 s"
snap fast
stop_editor
# The playhead and the picture agree at a sixteenth of the source's speed: at project time t the
# clip shows source frame t × 0.25 × 30 / 1000.
playhead_text() { atspi text | grep -o "^[0-9]:[0-9.]* / " | head -1; }
start_editor rec-slow
atspi wait "toggle button" "Recording 0:00.0–0:40.0 0.25×" 18 >/dev/null || fail "the 0.25 × 0.25 project did not open"
focus_stage
keys Home space
wait_for '[[ $(playhead_text) > "0:02" ]]' 600 || fail "at 0.25 × 0.25 the playhead did not move on: $(playhead_text)"
pause
stood=$(playhead_text)
frame=$(shown_frame)
python3 - "$stood" "${frame:-none}" <<'PY' || fail "at 0.25 × 0.25 the playhead stood at $stood with frame ${frame:-none}"
import sys
minutes, seconds = sys.argv[1].split(" ")[0].split(":")
t = (int(minutes) * 60 + float(seconds)) * 1000
frame = int(sys.argv[2])
assert t > 2000, t
assert abs(frame - t * 0.25 * 30 / 1000) <= 2, (t, frame)
PY
snap slow
stop_editor

finish "video editor live"
