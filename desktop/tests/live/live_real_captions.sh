#!/usr/bin/env bash
# Real captions from a person's clicks: a recording whose sound is espeak-ng speech, a fresh data folder
# without models, the Captions panel offers "Download and transcribe" with the real bundle's size, the
# click downloads the speech model from its public origins and transcribes the take with it, and the
# spoken words show in the caption list and as a caption plate over the video.
#   live_real_captions.sh HOST VX_CMD
set -uo pipefail
host=$(realpath "$1")
vx_cmd=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "real captions live"; }
no_compositor=1
source "$here/capture_session.sh"
out=$shots
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
mkdir -p "$media"
unset VX_TEST_SERVER VX_TEST_MODELS_MANIFEST VX_TEST_WALLPAPERS
id=rec-speech

espeak-ng -v en-us -s 150 -w "$home/speech.wav" "Good morning everyone. Today we look at the new garden behind the library." ||
  abort "espeak-ng did not speak"
ffmpeg -v error -y -f lavfi -i "color=c=0x20b060:s=640x360:r=30:d=7" -i "$home/speech.wav" \
  -filter_complex "[1]adelay=500,apad=whole_dur=7,aresample=48000[a]" -map 0:v -map "[a]" -t 7 \
  -c:v libx264 -preset veryfast -g 30 -crf 20 -pix_fmt yuv420p -c:a aac -b:a 96k -movflags +faststart \
  "$media/$id.mp4" || abort "no recording"
python3 "$here/captioned_edits.py" "$id" 7000 "$home/$id.json" || abort "no edits"
"$vx_cmd" edits_put --body "$home/$id.json" --header x-edits-kind=recording --header x-edits-id="$id" \
  >>"$home/program.out" 2>&1 || abort "the edits could not be stored"
bundle_mb=$(python3 -c '
import json, sys
m = json.load(open(sys.argv[1]))
rows = {r["download"]: r["bytes"] for r in m["files"]}
print(max(1, round(sum(rows[n] for n in m["bundles"]["speech"]) / 1e6)))' "$here/../../src/models/manifest.json")

env -u LC_ALL LC_MESSAGES=en_US.UTF-8 VX_LIVE_PRODUCT_PAGES=1 VX_LIVE_STUDIO_QUERY="id=$id" "$host" \
  >>"$home/program.out" 2>&1 &
program=$!
wait_for 'studio_id=$(window_with_role studio) && is_viewable "$studio_id"' 600 || abort "no studio window"
if wait_for 'home_id=$(window_with_role home) && is_viewable "$home_id"' 100; then
  timeout 5 xdotool windowminimize "$home_id" 2>/dev/null
  timeout 5 xdotool windowmove "$home_id" 1910 1070 2>/dev/null
fi
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
source "$here/stage_shots.sh"
snap() { import -window root "$out/$1.png" 2>/dev/null; }
transcript=$media/$id.transcript-$id.json

echo "-- the panel offers the download with the real bundle's size"
shows() { local shown; shown=$(atspi text 2>/dev/null) && grep -qF -- "$1" <<<"$shown"; }
wait_for 'shows "about $bundle_mb MB"' 300 ||
  fail "no 'about $bundle_mb MB' beside the download: $(atspi text | grep -i -m3 "mb\|download")"
snap offer
click_control "push button" "Download and transcribe" || abort "no Download and transcribe button"

echo "-- the model downloads from its public origins and the words arrive"
wait_for '[[ -s $transcript ]]' 3000 || abort "no transcript: $(tail -5 "$log")"
words=$(python3 -c 'import json, sys; print(" ".join(w["w"] for w in json.load(open(sys.argv[1]))["words"]))' "$transcript")
echo "heard: $words"
python3 - "$words" <<'PY' || fail "the transcript is not the spoken text: $words"
import re, sys
said = "good morning everyone today we look at the new garden behind the library".split()
heard = re.sub(r"[^a-z ]", " ", sys.argv[1].lower()).split()
missed = [w for w in said if w not in heard]
sys.exit(1 if len(missed) > 1 else 0)
PY
# The list arrives below the fold of the side column: the first look scrolls it into view, and on a
# loaded machine each look through the page's whole tree takes seconds.
wait_for 'atspi center "push button" "Correct this line: $words" >/dev/null' 600 ||
  fail "the caption list shows no spoken line: $(atspi dump | grep -a -m3 -i "correct" | tr -cd "[:print:] ")"

echo "-- a word of the list seeks there, and a caption plate shows over the video"
click_control "push button" "garden" || fail "no word button in the caption list"
plate_y=$(python3 -c 'd = (1.25 + 0.7) * 17 / 2 / 360; print(0.94 - d - 14 / 360)')
plate_dark() {
  shot caption && find_picture caption top || return 1
  read -r _ g _ <<<"$(colour_at caption 0.5 "$plate_y")"
  ((g < 90))
}
wait_for plate_dark 100 || fail "no caption plate over the spoken words: $(colour_at caption 0.5 "$plate_y")"
snap captioned
[[ -f $XDG_DATA_HOME/com.vestrolux.desktop/models/whisper-base-v1-decoder-int8.onnx ]] ||
  fail "the speech model is not in the models folder"

end_program || fail "the program did not end"
program=
finish "real captions live"
