#!/usr/bin/env bash
# The sound of exports checked on the files, read back with ffmpeg: a flash-and-beep counter recording
# (flash_beep_video.sh) exported through the Export dialog of the real program.
#   sync: 10 s at 1× then 20 s of the recording at 2× (a 10 s part, over two of the sound's 10-second
#         windows), as MP4 and as WebM: every beep on its flash within ±5 ms at 1× and ±10 ms at 2×.
#   long: a 2-minute recording as MP4: all 120 beeps, each on its flash within ±5 ms, sound to the end.
#         A long export lost its sound when one step of handing it to the encoder outlasted the
#         export's 30-second watchdog: the sound goes over in 10-second windows, each in half-second
#         pieces watched one by one, and a step that grew with the window or the take would miss its
#         limit on a slow machine and leave the file silent from there on. Two minutes are twelve
#         windows and eleven cross-faded joins, and an export that runs four times the watchdog's
#         limit even where it keeps up with the clock; the picture stays at 30 frames a second, whose
#         33⅓ ms steps are where a drift would show. Nothing the sound path holds grows with the take
#         past one window (the encoder takes four packets ahead, the sound waits on the frames), so
#         five minutes showed nothing two do not. Its pictures are 160×90: the frame size changes none
#         of that, and the page's frame work, which bounds the export's pace, shrinks with the pixels.
#   speeds: 3 s of the recording at 0.5× then 6 s at 3× (the slowest speed, and a fast one whose frames
#         land on every whole second), as MP4 and WebM: every beep on its flash within ±10 ms; the WebM
#         no larger than the dialog said, with its length in the file (webm_promise.py).
#   busy: 4 s of a picture that changes all over as WebM, held to the dialog's size (run on its own).
#   live_export_sound.sh HOST VX_CMD      (SOUND_PART=sync, long, speeds or busy; without it all but busy)
set -uo pipefail
host=$(realpath "$1")
vx_cmd=$(realpath "$2")
part=${SOUND_PART:-all}
wants() { [[ $part == all || $part == "$1" ]]; }
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "export sound live"; }
no_compositor=1
source "$here/capture_session.sh"
out=$shots
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
downloads=$HOME/Downloads
mkdir -p "$media" "$downloads" "$(dirname "$store_index")"

# store_edits ID SECONDS TRIM_END CLIPS: the recording's edits with CLIPS (a JSON list) on its lane.
store_edits() {
  python3 - "$home/$1.json" "$@" <<'PY'
import json, sys
path, rid, seconds, end, clips = sys.argv[1:6]
src = {"id": rid, "kind": "recording", "name": "Recording", "durationMs": int(seconds) * 1000, "width": 640, "height": 360}
lane = {"id": "lane-base", "name": "Video", "clips": [
    {"id": f"clip-{rid}-{i}", "sourceId": rid, **c} for i, c in enumerate(json.loads(clips))]}
edits = {"sources": {rid: src}, "lanes": [lane], "speed": 1, "trimStartMs": 0, "trimEndMs": int(end),
         "audioClips": [], "letterboxMeasured": True, "clipLevels": "own"}
json.dump({"edits": edits, "history": {"past": [], "future": []}}, open(path, "w"))
PY
  "$vx_cmd" edits_put --body "$home/$1.json" --header x-edits-kind=recording --header x-edits-id="$1" \
    >>"$home/program.out" 2>&1 || abort "the edits of $1 could not be stored"
}
crashed() { grep -q "web process of studio ended" "$home/program.out"; }
shown() { atspi text | grep -E "$1" >/dev/null; }
# export_as FORMAT EXT LIMIT: exports through the dialog (LIMIT in tenths of a second); sets $file. The
# wait's condition runs inside wait_for, where $1 and $2 are wait_for's own: the extension is named.
export_as() {
  local ext=$2
  [[ $1 == MP4 ]] || click_control "$BUTTON" "$1"
  click_control "push button" "Export $1" || abort "no Export $1 button"
  wait_for 'ls "$downloads"/*."$ext" >/dev/null 2>&1 || crashed || in_log "studio export: failed"' "$3" ||
    abort "no .$ext file in Downloads within $(($3 / 10)) s"
  crashed && abort "the web process ended during the export"
  in_log "studio export: failed" && abort "the export failed: $(grep "studio export: failed" "$log")"
  # The banner names this export's file: one program makes several exports in a row.
  wait_for 'shown "^Exported .*\\.$ext "' 300 || fail "no banner for the .$ext file: $(atspi text | tail -5)"
  file=$(ls "$downloads"/*."$2" | head -1)
  cp "$file" "$out/"
}

if wants sync; then
  echo "-- 1× then 2×, as MP4 and WebM: each beep on its flash"
  bash "$here/flash_beep_video.sh" "$media/rec-beat.mp4" 30 640x360 30 || abort "no fixture"
  store_edits rec-beat 30 20000 \
    '[{"startMs":0,"offsetMs":0,"durationMs":10000},{"startMs":10000,"offsetMs":10000,"durationMs":10000,"speed":2}]'
  # One program makes both, as a person exports one project twice: the dialog keeps MP4 from the first.
  open_studio_on rec-beat
  for format in MP4:mp4 WebM:webm; do
    rm -f "$downloads"/*
    open_dialog "^640×360 MP4 · about "
    export_as "${format%:*}" "${format#*:}" 3000
    # Flashes at 0…9 s, then every half second from 10 s (the recording's 10…29 s at 2×).
    python3 "$here/flash_beep_read.py" "$file" 30 5 10 10 || fail "the ${format%:*} export's sound is off its pictures"
  done
  end_program || fail "the program did not end"
  program=
fi

if wants speeds; then
  echo "-- 0.5× then 3×, as MP4 and WebM: each beep on its flash; the WebM as the dialog promised"
  bash "$here/flash_beep_video.sh" "$media/rec-speeds.mp4" 9 640x360 30 || abort "no fixture"
  store_edits rec-speeds 9 8000 \
    '[{"startMs":0,"offsetMs":0,"durationMs":6000,"speed":0.5},{"startMs":6000,"offsetMs":3000,"durationMs":2000,"speed":3}]'
  open_studio_on rec-speeds
  for format in MP4:mp4 WebM:webm; do
    rm -f "$downloads"/*
    open_dialog "^640×360 MP4 · about "
    if [[ $format == WebM:webm ]]; then
      click_control "$BUTTON" WebM
      wait_for 'estimate=$(atspi text | grep -oE "^640×360 WebM · about .*")' 60 || abort "no WebM size line"
    fi
    export_as "${format%:*}" "${format#*:}" 3000
    # Flashes at 0, 2 and 4 s (the recording's 0…2 s at 0.5×), then every third of a second from 6 s.
    python3 "$here/flash_beep_read.py" "$file" 9 10 || fail "the ${format%:*} export's sound is off its pictures"
    if [[ $format == WebM:webm ]]; then
      python3 "$here/webm_promise.py" "$file" "$estimate" 8 || fail "the WebM is not what the dialog promised"
    fi
  done
  end_program || fail "the program did not end"
  program=
fi

if [[ $part == busy ]]; then
  # A picture that changes all over every frame: an encoder that holds a quality instead of the rate
  # makes this many times the promised size. Run on its own while the WebM encoder's rate is not yet
  # held to the dialog's promise.
  echo "-- a busy picture as WebM: no larger than the dialog said"
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=640x360:r=30:d=4,noise=alls=40:allf=t" -f lavfi -i "sine=f=440:d=4" \
    -c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p -c:a aac -shortest "$media/rec-busy.mp4" ||
    abort "no busy fixture"
  store_edits rec-busy 4 4000 '[{"startMs":0,"offsetMs":0,"durationMs":4000}]'
  rm -f "$downloads"/*
  open_studio_on rec-busy
  open_dialog "^640×360 MP4 · about "
  click_control "$BUTTON" WebM
  wait_for 'estimate=$(atspi text | grep -oE "^640×360 WebM · about .*")' 60 || abort "no WebM size line"
  export_as WebM webm 3000
  python3 "$here/webm_promise.py" "$file" "$estimate" 4 || fail "the busy WebM is not what the dialog promised"
  end_program || fail "the program did not end"
  program=
fi

if wants long; then
  echo "-- two minutes as MP4: every beep on its flash, sound to the end"
  rm -f "$downloads"/*
  bash "$here/flash_beep_video.sh" "$media/rec-long.mp4" 120 160x90 30 || abort "no long fixture"
  open_studio_on rec-long
  open_dialog "^160×90 MP4 · about "
  export_as MP4 mp4 12000
  # Read once, since each read decodes the whole take: the last flashes and the worst offset are shown,
  # and on a failure every problem.
  if report=$(python3 "$here/flash_beep_read.py" "$file" 120 5 2>&1); then
    tail -3 <<<"$report"
  else
    grep -v "^flash at " <<<"$report"
    fail "the 2-minute export's sound is off its pictures"
  fi
  end_program || fail "the program did not end"
  program=
fi

finish "export sound live"
