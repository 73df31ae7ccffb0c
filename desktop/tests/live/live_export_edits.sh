#!/usr/bin/env bash
# Exports of edited projects in the real program, through the Export dialog, checked from the files:
#   1. a 1920×1080 30 fps recording with three flash-and-beep pairs, trimmed to 1,000–5,000 ms, with a
#      voice-over take placed at 2,000 ms: h264 High 1920×1080 yuv420p bt709 and AAC 48 kHz, exactly
#      the 120 frames 30…149 each once, 4 s long, each beep within 20 ms of its flash and the voice-over
#      tone at 1,000 ms of the file (2,000 ms of project time); then Shift+E at 3.5 s saves frame 105,
#      and the same project as WebM keeps its sound in step too;
#   2. the same trimmed project at 2× with 720p chosen (from the stored export settings): 1280×720,
#      half as long, the counter stepping by 2;
#   3. two clips with a second between them: black frames and silence below −80 dBFS in the gap;
#   4. "Cancel export" on the progress ring: no file, no banner, no notice;
#   5. asking where to save each time: Esc in the save dialog reports nothing, a place chosen there
#      gets the file;
#   6. an export folder that cannot be written: the failure banner with the system's cause, the
#      "Export failed" notice at the notification server and the export_failed usage event;
#   7. the banner's "Show in folder" reaches the file manager (a FileManager1 stand-in), and once the
#      file is deleted the banner says it is no longer there.
#   live_export_edits.sh HOST VX_CMD FAKE_FILE_MANAGER
# EDITS_PART runs one group so that the groups can run side by side: `mp4` (1, up to the still), `webm`
# (1's WebM), `speed` (2 and 3) or `runs` (4 to 7); without it every group runs.
# HOST is the live test host, run with the program's own pages and the studio opened with a query.
set -uo pipefail
host=$(realpath "$1")
vx_cmd=$(realpath "$2")
fake_file_manager=${3:+$(realpath "$3")}
part=${EDITS_PART:-all}
wants() { [[ $part == all || $part == "$1" ]]; }
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${notices:-} ${file_manager:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "export edits live"; }
no_compositor=1
source "$here/capture_session.sh"
source "$here/../../../tests/support/file_chooser.sh"
out=$shots
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
downloads=$HOME/Downloads
mkdir -p "$media" "$downloads" "$(dirname "$store_index")"
# A notification server that writes down what it is sent (its own interpreter: the D-Bus bindings are
# the system's).
/usr/bin/python3 "$here/../../../tests/support/stand_ins/fake_notifications.py" "$home/notices" &
notices=$!
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$1" \
    2>/dev/null | grep -q 'boolean true'
}
wait_for 'owned org.freedesktop.Notifications' || abort "the notification server did not start"
if wants runs; then
  [[ -x $fake_file_manager ]] || abort "no file manager stand-in given"
  "$fake_file_manager" "$home/shown" &
  file_manager=$!
  wait_for 'owned org.freedesktop.FileManager1' || abort "the file manager stand-in did not start"
fi

# Six seconds of the counter picture at 1920×1080 30 fps; frames 45, 90 and 135 (1.5, 3 and 4.5 s)
# light a white square in the lower left, and a 1 kHz beep of 100 ms starts at each of those times.
# Nothing else sounds.
flashes="between(n,45,47)+between(n,90,92)+between(n,135,137)"
beeps="between(t,1.5,1.6)+between(t,3,3.1)+between(t,4.5,4.6)"
if wants mp4 || wants webm || wants speed; then
  bash "$here/counter_video.sh" "$home/plain.mp4" 6 1920x1080 30 || abort "no fixture"
  ffmpeg -v error -y -i "$home/plain.mp4" \
    -f lavfi -i "aevalsrc='if($beeps,0.5*sin(2*PI*1000*(t-1.5)),0)':s=48000:d=6" \
    -filter_complex "[0:v]drawbox=x=0:y=ih*3/4:w=ih/4:h=ih/4:c=white:t=fill:enable='$flashes'[v]" \
    -map "[v]" -map 1:a -c:v libx264 -preset veryfast -g 30 -crf 20 -pix_fmt yuv420p -c:a aac -b:a 128k \
    -movflags +faststart "$media/rec-sync.mp4" || abort "no flash-and-beep fixture"
  wants speed && cp "$media/rec-sync.mp4" "$media/rec-fast.mp4"
  # The voice-over take: 300 ms of 660 Hz, stored as takes are, named by the sound's id.
  ffmpeg -v error -y -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=0.3" -c:a aac -b:a 128k \
    -f mp4 "$media/rec-sync.audio-vo1" || abort "no voice-over file"
fi
# Six seconds with the 440 Hz tone throughout, for the gap; thirty seconds at 1080p to cancel.
if wants speed || wants runs; then
  bash "$here/counter_video.sh" "$media/rec-gap.mp4" 6 640x360 30 || abort "no gap fixture"
fi
if wants runs; then
  bash "$here/counter_video.sh" "$media/rec-long.mp4" 30 1920x1080 30 || abort "no long fixture"
fi

# store_edits ID WIDTH HEIGHT SPEED TRIM_START TRIM_END CLIPS [SOUNDS]: CLIPS and SOUNDS as JSON lists.
store_edits() {
  python3 - "$home/$1.json" "$@" <<'PY'
import json, sys
path, rid, width, height, speed, start, end, clips = sys.argv[1:9]
sounds = json.loads(sys.argv[9]) if len(sys.argv) > 9 else []
src = {"id": rid, "kind": "recording", "name": "Recording", "durationMs": 6000, "width": int(width), "height": int(height)}
lane = {"id": "lane-base", "name": "Video", "clips": [
    {"id": f"clip-{rid}" if i == 0 else f"clip-{rid}-{i}", "sourceId": rid, **c} for i, c in enumerate(json.loads(clips))]}
edits = {"sources": {rid: src}, "lanes": [lane], "speed": float(speed), "trimStartMs": int(start),
         "trimEndMs": int(end), "audioClips": sounds, "letterboxMeasured": True, "clipLevels": "own"}
json.dump({"edits": edits, "history": {"past": [], "future": []}}, open(path, "w"))
PY
  "$vx_cmd" edits_put --body "$home/$1.json" --header x-edits-kind=recording --header x-edits-id="$1" \
    >>"$home/program.out" 2>&1 || abort "the edits of $1 could not be stored"
}
voice='[{"id":"vo1","name":"Voice-over 1","startMs":2000,"offsetMs":0,"durationMs":300,"sourceDurationMs":300,"volume":1,"fadeInMs":0,"fadeOutMs":0}]'
# Cut at 3.5 s: the two halves play on as one, and Ctrl+Right brings the playhead there.
store_edits rec-sync 1920 1080 1 1000 5000 \
  '[{"startMs":0,"offsetMs":0,"durationMs":3500},{"startMs":3500,"offsetMs":3500,"durationMs":2500}]' "$voice"
store_edits rec-fast 1920 1080 2 1000 5000 '[{"startMs":0,"offsetMs":0,"durationMs":6000}]'
store_edits rec-gap 640 360 1 0 6000 \
  '[{"startMs":0,"offsetMs":0,"durationMs":2000},{"startMs":3000,"offsetMs":3000,"durationMs":3000}]'

crashed() { grep -q "web process of studio ended" "$home/program.out"; }
# No `grep -q` after `atspi`: it stops reading at the first match and, under pipefail, the broken pipe
# makes a match look like a miss.
shown() { atspi text | grep -E "$1" >/dev/null; }
start_studio() {
  [[ -f $log ]] && : >"$log"
  open_studio_on "$1"
}
stop_studio() {
  end_program || fail "the program did not end"
  program=
}
# export_file EXT: waits for the exported file and its banner; sets $file to its path. The wait's
# condition runs inside wait_for, where $1 is wait_for's own: the extension is named.
export_file() {
  local ext=$1
  wait_for 'ls "$downloads"/*."$ext" >/dev/null 2>&1 || crashed || in_log "studio export: failed"' 1800 ||
    abort "no .$ext file in Downloads within 180 s"
  crashed && abort "the web process ended during the export"
  in_log "studio export: failed" && abort "the export failed: $(grep "studio export: failed" "$log")"
  wait_for 'shown "^Exported "' 300 || fail "no banner: $(atspi text | tail -5)"
  ls -a "$downloads" | grep -q '\.partial' && fail "a partial file is left: $(ls -a "$downloads")"
  file=$(ls "$downloads"/*."$1" | head -1)
}
# counters FILE: the counter of every frame, one a line ("none" where no bar shows), read at 640×360 and
# halved as counter_read.py reads a picture. The frames go to one reader as raw pixels: a reader and a
# picture converter started for each frame took a minute and more for a few seconds of video.
counters() {
  local raw=$out/frames.rgb
  ffmpeg -v error -y -i "$1" -vf scale=640:360,scale=320:180:flags=area -fps_mode passthrough \
    -f rawvideo -pix_fmt rgb24 "$raw" || return 1
  python3 - "$here" "$raw" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from counter_read import read_counter
width, height = 320, 180
data = open(sys.argv[2], "rb").read()
size = width * height * 3
for at in range(0, len(data) - size + 1, size):
    number = read_counter(width, height, data[at:at + size])
    print("none" if number is None else number)
PY
}

# in_step FILE: each beep within 20 ms of its flash, and the voice-over's tone at 1,000 ms of the file.
in_step() {
  ffmpeg -v error -y -i "$1" -vf "crop=iw/8:ih/4:0:ih*3/4,scale=8:8,format=gray" -fps_mode passthrough \
    -f rawvideo "$out/flash.raw" || { fail "the frames of $1 do not decode"; return; }
  ffmpeg -v error -y -i "$1" -map 0:a -ac 1 -ar 48000 -f s16le "$out/sync.raw" ||
    { fail "the sound of $1 does not decode"; return; }
  # Both raw streams start at their first decoded frame: their own times say where that is. (A sound
  # track may start before 0, its encoder's lead-in kept out of sight by the file's edit list; its first
  # packet may be all lead-in and decode to nothing, so a few packets are read for the first frame.)
  local first_picture first_sound
  first_picture=$(ffprobe -v error -select_streams v:0 -read_intervals "%+#1" -show_entries frame=pts_time -of csv=p=0 "$1" | head -1 | tr -d ,)
  first_sound=$(ffprobe -v error -select_streams a:0 -read_intervals "%+#4" -show_entries frame=pts_time -of csv=p=0 "$1" | grep -v '^,*$' | head -1 | tr -d ,)
  python3 - "$out/flash.raw" "$out/sync.raw" "$first_picture" "$first_sound" <<'PY' || fail "the sound of $1 is out of step with the picture"
import math, struct, sys
pixels = open(sys.argv[1], "rb").read()
frames = [sum(pixels[i:i + 64]) / 64 for i in range(0, len(pixels), 64)]
first_picture, first_sound = float(sys.argv[3]), float(sys.argv[4])
print(f"first picture at {first_picture * 1000:.1f} ms, first sound at {first_sound * 1000:.1f} ms")
lit = [n for n, v in enumerate(frames) if v > 200 and (n == 0 or frames[n - 1] <= 200)]
data = open(sys.argv[2], "rb").read()
samples = struct.unpack(f"<{len(data) // 2}h", data)
def onset(at_s, hz):
    found = raw_onset(at_s - first_sound, hz)
    return None if found is None else found + first_sound
def raw_onset(at_s, hz):
    # The first 2 ms block after at_s − 0.2 s whose level at hz (Goertzel) passes half the tone's.
    block = 96
    start = int((at_s - 0.2) * 48000)
    for b in range(max(0, start), min(len(samples) - block, start + 48000 * 4 // 10), block // 4):
        part = samples[b:b + block]
        w = 2 * math.pi * hz / 48000
        s1 = s2 = 0.0
        for v in part:
            s1, s2 = v / 32768 + 2 * math.cos(w) * s1 - s2, s1
        level = math.sqrt(max(0.0, s1 * s1 + s2 * s2 - 2 * math.cos(w) * s1 * s2)) * 2 / block
        if level > 0.12:
            return b / 48000
    return None
problems = []
if [round(n / 30, 3) for n in lit] != [0.5, 2.0, 3.5]:
    problems.append(f"flashes at frames {lit}, not 15, 60 and 105")
lit_times = [first_picture + n / 30 for n in lit]
for n, at in zip(lit, lit_times):
    beep = onset(at, 1000)
    print(f"flash at {at * 1000:.0f} ms, beep at {'none' if beep is None else f'{beep * 1000:.1f} ms'}")
    if beep is None or abs(beep - at) > 0.020:
        problems.append(f"the beep of the flash at frame {n} starts at {beep}")
voice = onset(1.0, 660)
print(f"voice-over at {'none' if voice is None else f'{voice * 1000:.1f} ms'} of the file")
if voice is None or abs(voice - 1.0) > 0.020:
    problems.append(f"the voice-over starts at {voice}, not 1.000 s (2,000 ms of project time)")
sys.exit("; ".join(problems) or None)
PY
}

if wants mp4; then
  echo "-- 1920×1080, trimmed to 1–5 s, with a voice-over: every frame once, sound in step"
  start_studio rec-sync
  open_dialog "^1920×1080 MP4 · about "
  click_control "push button" "Export MP4" || abort "no Export MP4 button"
  export_file mp4
  cp "$file" "$out/sync.mp4"
  video=$(ffprobe -v error -select_streams v:0 \
    -show_entries stream=codec_name,profile,width,height,pix_fmt,color_space,color_primaries,color_transfer -of csv=p=0 "$file")
  [[ $video == "h264,High,1920,1080,yuv420p,bt709,bt709,bt709" ]] || fail "the video is $video"
  sound=$(ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate -of csv=p=0 "$file")
  [[ $sound == "aac,48000" ]] || fail "the sound is '$sound', not AAC at 48 kHz"
  duration=$(ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 "$file")
  python3 -c "import sys; sys.exit(abs(float('$duration') - 4.0) > 1 / 30 + 1e-6)" ||
    fail "the video lasts $duration s, not 4.000 s ± a frame"
  expected=$(seq 30 149)
  read_counters=$(counters "$file")
  [[ $read_counters == "$expected" ]] ||
    fail "the frames' counters are not 30…149 each once: $(diff <(echo "$expected") <(echo "$read_counters") | head -8 | paste -sd' ')"
  in_step "$file"

  echo "-- Shift+E with the playhead at 3.5 s saves frame 105 at full size"
  rm -f "$downloads"/*.png
  playhead_text() { atspi text | grep -o "^[0-9]:[0-9.]* / " | head -1; }
  timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
  # Focus on the page without touching the timeline: a click on the stage.
  eval "$(xdotool getwindowgeometry --shell "$studio_id")"
  move_pointer $((X + WIDTH / 2)) $((Y + 120)) && xdotool click 1
  xdotool key --clearmodifiers Home
  for _ in 1 2 3; do
    [[ $(playhead_text) == "0:03.50 / " ]] && break
    xdotool key --clearmodifiers ctrl+Right
    wait_for '[[ $(playhead_text) != "" ]]' 50
  done
  [[ $(playhead_text) == "0:03.50 / " ]] || fail "the playhead stands at $(playhead_text), not 0:03.50"
  xdotool key --clearmodifiers shift+E
  wait_for 'ls "$downloads"/*.png >/dev/null 2>&1' 600 || fail "no PNG in Downloads: $(ls -a "$downloads")"
  png=$(ls "$downloads"/*.png 2>/dev/null | head -1)
  if [[ -n $png ]]; then
    # A recording without a label: the still is named "frame".
    [[ $(basename "$png") == frame.png ]] || fail "the still is named $(basename "$png"), not frame.png"
    [[ $(identify -format '%wx%h' "$png") == 1920x1080 ]] || fail "the still is $(identify "$png" 2>&1)"
    [[ $(python3 "$here/counter_read.py" "$png") == 105 ]] || fail "the still shows $(python3 "$here/counter_read.py" "$png")"
    cp "$png" "$out/still.png"
  fi
  stop_studio
  rm -f "$downloads"/*
fi

if wants webm; then
  echo "-- the same project as WebM: sound in step too"
  start_studio rec-sync
  open_dialog "^1920×1080 MP4 · about "
  click_control "$BUTTON" WebM
  click_control "push button" "Export WebM" || abort "no Export WebM button"
  export_file webm
  cp "$file" "$out/sync.webm"
  in_step "$file"
  stop_studio
  rm -f "$downloads"/*
fi

if wants speed; then
  echo "-- 2× at 720p (the stored choice): half as long, two source frames a frame"
  printf '{"inline":{"vestrolux_export_prefs":{"format":"mp4","quality":"high","height":720}},"spilled":{}}' >"$store_index"
  start_studio rec-fast
  # The stored height is chosen again when the studio opens.
  open_dialog "^1280×720 MP4 · about "
  snap dialog_720p
  click_control "push button" "Export MP4" || abort "no Export MP4 button"
  export_file mp4
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$file")
  [[ $size == "1280,720" ]] || fail "the 720p export is $size"
  duration=$(ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 "$file")
  python3 -c "import sys; sys.exit(abs(float('$duration') - 2.0) > 1 / 30 + 1e-6)" ||
    fail "the 2× export lasts $duration s, not 2.000 s"
  expected=$(seq 30 2 148)
  read_counters=$(counters "$file")
  [[ $read_counters == "$expected" ]] ||
    fail "the 2× frames are not 30, 32 … 148: $(diff <(echo "$expected") <(echo "$read_counters") | head -8 | paste -sd' ')"
  stop_studio
  rm -f "$downloads"/* "$store_index"

  echo "-- a gap exports as black and silence"
  start_studio rec-gap
  open_dialog "^640×360 MP4 · about "
  click_control "push button" "Export MP4" || abort "no Export MP4 button"
  export_file mp4
  ffmpeg -v error -i "$file" -vf "scale=16:9,format=gray" -fps_mode passthrough -f rawvideo "$out/gap.raw" ||
    fail "the gap export does not decode"
  ffmpeg -v error -i "$file" -map 0:a -ac 1 -ar 48000 -f s16le "$out/gap_sound.raw" || fail "the gap's sound does not decode"
  first_sound=$(ffprobe -v error -select_streams a:0 -read_intervals "%+#4" -show_entries frame=pts_time -of csv=p=0 "$file" | grep -v '^,*$' | head -1 | tr -d ,)
  python3 - "$out/gap.raw" "$out/gap_sound.raw" "$first_sound" <<'PY' || fail "the gap is not black and silent"
import math, struct, sys
# The raw samples start at the track's first one, which may lie before 0.
lead = -float(sys.argv[3])
pixels = open(sys.argv[1], "rb").read()
frames = [max(pixels[i:i + 144]) for i in range(0, len(pixels), 144)]
problems = []
if len(frames) != 180:
    problems.append(f"{len(frames)} frames, not 180")
# Frames 60…89 are the gap; limited-range black decodes at about 16.
if any(v > 24 for v in frames[61:89]):
    problems.append(f"gap frames brightest {max(frames[61:89])}")
if any(v < 60 for v in frames[:59] + frames[91:]):
    problems.append("a frame outside the gap is black")
data = open(sys.argv[2], "rb").read()
samples = struct.unpack(f"<{len(data) // 2}h", data)
# Inside the gap, 50 ms clear of its edges (the encoder's frames smear a cut by a few ms).
part = samples[int((2.05 + lead) * 48000):int((2.95 + lead) * 48000)]
rms = math.sqrt(sum(v * v for v in part) / max(1, len(part))) / 32768
level = 20 * math.log10(rms) if rms > 0 else -200
print(f"gap sound level {level:.1f} dBFS")
if level > -80:
    problems.append(f"the gap's sound is at {level:.1f} dBFS")
tone = samples[int((0.5 + lead) * 48000):int((1.5 + lead) * 48000)]
if math.sqrt(sum(v * v for v in tone) / len(tone)) / 32768 < 0.03:
    problems.append("the clip before the gap is silent")
sys.exit("; ".join(problems) or None)
PY

  stop_studio
fi

if wants runs; then
  echo "-- Cancel export on the ring: no file, banner or notice"
  rm -f "$downloads"/*
  start_studio rec-long
  open_dialog "^1920×1080 MP4 · about "
  click_control "push button" "Export MP4" || abort "no Export MP4 button"
  timeout 130 /usr/bin/python3 "$here/atspi.py" wait "push button" "Cancel export" 120 >/dev/null ||
    abort "no ring: $(atspi text | tail -8)"
  snap ring
  atspi press "push button" "Cancel export" || fail "Cancel export could not be pressed"
  wait_for 'in_log "studio export: cancelled (rec-long)" || in_log "studio export: failed"' 1200 ||
    fail "the export did not end on Cancel export: $(grep "studio export" "$log")"
  in_log "studio export: cancelled (rec-long)" || fail "the export did not end as cancelled: $(grep "studio export" "$log")"
  wait_for '! atspi center "push button" "Cancel export" >/dev/null' 100 || fail "the ring stays after cancelling"
  [[ -z $(ls -A "$downloads") ]] || fail "cancelling left files: $(ls -a "$downloads")"
  shown "^Exported |^Export failed" && fail "a banner after cancelling: $(atspi text | tail -5)"
  grep -q '"Export failed"' "$log" && fail "a failure notice after cancelling"
  snap cancelled
  stop_studio

  echo "-- asking where to save each time: the save dialog; Esc there ends the export quietly"
  printf '{"inline":{"vestrolux_export_ask_each_time":true},"spilled":{}}' >"$store_index"
  start_studio rec-gap
  open_dialog "^640×360 MP4 · about "
  click_control "push button" "Export MP4" || abort "no Export MP4 button"
  wait_for 'save_dialog=$(xdotool search --name "^Save\$" 2>/dev/null | head -1) && [[ -n $save_dialog ]]' 300 ||
    abort "no save dialog"
  snap save_dialog
  xdotool windowactivate --sync "$save_dialog" >/dev/null 2>&1
  for _ in $(seq 12); do
    xdotool windowfocus --sync "$save_dialog" key Escape >/dev/null 2>&1
    wait_for '! xdotool search --name "^Save\$" >/dev/null 2>&1' 50 && break
  done
  wait_for 'in_log "studio export: cancelled (rec-gap)"' 300 || fail "Esc in the save dialog did not end the export: $(grep "studio export" "$log")"
  [[ -z $(ls -A "$downloads") ]] || fail "Esc in the save dialog left files: $(ls -a "$downloads")"
  shown "^Exported |^Export failed" && fail "a banner after Esc in the save dialog: $(atspi text | tail -5)"
  grep -q "Export failed" "$home/notices" 2>/dev/null && fail "a failure notice after Esc in the save dialog"
  echo "-- and a place chosen there gets the file"
  mkdir -p "$home/elsewhere"
  open_dialog "^640×360 MP4 · about "
  click_control "push button" "Export MP4" || abort "no Export MP4 button"
  # The dialog offers recording.mp4 with the part before the extension selected: typing replaces that.
  choose_in_dialog Save "$home/elsewhere/chosen"
  wait_for '[[ -s $home/elsewhere/chosen.mp4 ]] && shown "^Exported "' 1200 ||
    fail "nothing saved where the dialog pointed: $(ls -a "$home/elsewhere"); $(grep "studio export" "$log")"
  [[ $(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$home/elsewhere/chosen.mp4") == 180 ]] ||
    fail "the file saved through the dialog is not the 180-frame export"
  echo "-- the banner's Show in folder reaches the file manager; a deleted file is said to be gone"
  atspi press "push button" "Show in folder" || fail "the banner has no Show in folder button"
  wait_for 'grep -qF "ShowItems file://$home/elsewhere/chosen.mp4" "$home/shown" 2>/dev/null' 300 ||
    fail "the file manager was not asked to show chosen.mp4: $(cat "$home/shown" 2>&1)"
  rm -f "$home/elsewhere/chosen.mp4"
  atspi press "push button" "Show in folder" || fail "the banner's Show in folder went away before the file was gone"
  wait_for 'shown "^chosen.mp4 is no longer there. It was moved or deleted.\$"' 300 ||
    fail "no banner saying the file is gone: $(atspi text | tail -6)"
  [[ $(grep -c ShowItems "$home/shown") == 1 ]] || fail "the file manager was asked to show a file that is gone"
  snap gone
  stop_studio
  rm -f "$store_index"

  echo "-- an export folder that cannot be written: the failure banner and the Export failed notice"
  # Downloads is a file here: nothing can be written into it, not even by root.
  rm -rf "$downloads" && printf 'x' >"$downloads"
  start_studio rec-gap
  open_dialog "^640×360 MP4 · about "
  click_control "push button" "Export MP4" || abort "no Export MP4 button"
  wait_for 'in_log "studio export: failed (rec-gap)"' 1200 || fail "the export did not fail: $(grep "studio export" "$log")"
  failure=$(grep -o "studio export: failed (rec-gap): .*" "$log" | head -1)
  failure=${failure#*: failed (rec-gap): }
  [[ -n $failure ]] || fail "the failure was logged without a text"
  # The system's own reason follows the folder, so the person sees why.
  [[ $failure == "$downloads: Not a directory (os error 20)" ]] || fail "the failure reads '$failure', not the folder with its cause"
  [[ -n $failure ]] && { wait_for 'shown "^${failure:0:40}"' 300 || fail "no failure banner reading '$failure': $(atspi text | tail -6)"; }
  wait_for 'atspi center "push button" "Dismiss this message" >/dev/null' 100 || fail "the failure banner cannot be dismissed"
  wait_for 'grep -q "Export failed" "$home/notices" 2>/dev/null' 300 || fail "no Export failed notice: $(cat "$home/notices" 2>&1)"
  snap failed
  stop_studio
  analytics=$XDG_DATA_HOME/com.vestrolux.desktop/analytics.json
  grep -q '"export_failed"' "$analytics" 2>/dev/null || fail "no export_failed usage event: $(head -c 600 "$analytics" 2>&1)"
fi

finish "export edits live"
