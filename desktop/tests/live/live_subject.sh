#!/usr/bin/env bash
# A mark tucked behind the subject in the real program: a white disc on black opened in the picture
# editor, a box placed with R and Enter across the disc's edge. "Behind subject" without the subject
# model shows the offer and "Download"; the download comes from a stand-in server on 127.0.0.1 (the
# real runtime and a tiny stand-in model whose mask is the picture's brightness), and then the box's
# edge over the disc is hidden while its edge over the black stays drawn.
set -uo pipefail
(($# == 4)) && [[ -f $4 ]] ||
  { echo "FAIL: usage: live_subject.sh <run.sh> <program> <fixtures folder> <ONNX Runtime library>; given: $*"; exit 1; }
run=$(realpath "$1")
host=$(realpath "$2")
fixtures=$(realpath "$3")
runtime=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} ${server:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "behind subject live"; }
source "$here/capture_session.sh"
out=$shots
data=$XDG_DATA_HOME/com.vestrolux.desktop
files=$home/files
serve=$home/server
mkdir -p "$files" "$serve/files"
# The disc: centre (320, 200), radius 120, on a 640 x 400 black picture.
convert -size 640x400 xc:black -fill white -draw "circle 320,200 440,200" "$files/disc.png"

# The subject bundle as the server hands it out: the runtime and the stand-in model, with their bytes.
cp "$runtime" "$serve/files/onnxruntime-1.31.1-linux-x64.so"
cp "$fixtures/mean.onnx" "$serve/files/ben2-v1-fp16.onnx"
python3 - "$serve" "$home/manifest.json" <<'PY'
import hashlib, json, os, sys
def entry(name):
    data = open(os.path.join(sys.argv[1], "files", name), "rb").read()
    return {"download": name, "bytes": len(data), "sha256": hashlib.sha256(data).hexdigest(), "from": "test"}
files = ["onnxruntime-1.31.1-linux-x64.so", "ben2-v1-fp16.onnx"]
json.dump({"files": [entry(n) for n in files], "bundles": {"speech": files[:1], "subject": files}},
          open(sys.argv[2], "w"))
PY
python3 "$here/../models/download_server.py" "$serve" &
server=$!
wait_for '[[ -s $serve/port ]]' || abort "the stand-in server did not start"
export VX_TEST_SERVER=http://127.0.0.1:$(cat "$serve/port") VX_TEST_MODELS_MANIFEST=$home/manifest.json
bundle_mb=$(python3 -c 'import json,sys; print(max(1, round(sum(f["bytes"] for f in json.load(open(sys.argv[1]))["files"]) / 1e6)))' "$home/manifest.json")

row() { sqlite3 "$data/edits.sqlite" "SELECT edits FROM picture_edits WHERE id = '$shot'" 2>/dev/null; }
placements() { row | python3 -c '
import json, sys
text = sys.stdin.read().strip()
print(",".join(m.get("placement", "above") for m in (json.loads(text).get("annotations", []) if text else [])))'; }
keys() { xdotool key --clearmodifiers "$@"; }

binary=$host
start_program
(cd "$files" && bash "$run" "$host" disc.png >>"$home/program.out" 2>&1)
wait_for 'shot=$(stored "captured_screenshots" | python3 -c "import json,sys; print(json.load(sys.stdin)[0][\"id\"])" 2>/dev/null) && [[ -n $shot ]]' 1200 ||
  abort "the picture is not in the open set"
wait_for 'atspi center image disc >/dev/null' 600 || abort "no canvas named after the frame: $(atspi text | tail -5)"
timeout 5 xdotool windowactivate --sync "$(window_with_role studio)" 2>/dev/null
read -r x y <<<"$(atspi center image disc)"
move_pointer "$x" "$y" && xdotool click 1

# The default look on a 640 x 400 picture: a 704 x 513 canvas, the picture at (64, 89), 576 x 360.
read -r cx cy cw ch <<<"$(atspi box image disc)"
[[ -n ${cw:-} ]] || abort "the canvas has no extents"
at() { python3 -c 'import sys; start, shown, drawn, place, size, f = map(float, sys.argv[1:]); print(round(start + (place + f * size) * shown / drawn))' "$@"; }
# How many pixels of a row of the screen, between two picture fractions at height y, are the box's red.
red_between() {
  local shot=$1 y x1 x2
  y=$(at "$cy" "$ch" 513 89 360 "$2") x1=$(at "$cx" "$cw" 704 64 576 "$3") x2=$(at "$cx" "$cw" 704 64 576 "$4")
  convert "$shot" -crop "$((x2 - x1 + 1))x1+$x1+$y" +repage -alpha off -depth 8 txt:- | python3 -c '
import re, sys
reds = 0
for line in sys.stdin:
    m = re.search(r"\((\d+),(\d+),(\d+)", line)
    if m and not line.startswith("#"):
        r, g, b = map(int, m.groups())
        reds += r > 150 and g < 110 and b < 110
print(reds)'
}

echo "-- R, Enter places a box across the disc's edge: both its left and right edges are drawn"
keys r Return
wait_for '[[ $(placements) == above ]]' 600 || abort "no box in the row: $(row)"
keys Escape Escape
# The box spans 0.3..0.5 of the picture: its left edge lies over the black, its right edge over the disc.
# The canvas paints on its own frame after the row changes, so the screen is read until both edges show.
both_edges() {
  snap above
  left=$(red_between "$out/above.png" 0.4 0.28 0.32)
  right=$(red_between "$out/above.png" 0.4 0.48 0.52)
  ((left > 0 && right > 0))
}
wait_for both_edges 300 || fail "above the picture the box's edges are not both drawn: left $left, right $right red pixels"

echo "-- Behind subject without the model: the offer and Download"
click_control "list item" Box || abort "the marks list has no Box"
click_control "radio button" "Behind subject" || abort "no Layer placement choice"
wait_for '[[ $(placements) == behind_subject ]]' 600 || fail "the row does not hold the box behind the subject: $(row)"
atspi waittext "^Behind subject needs Vestrolux’s subject model.$" 30 >/dev/null || fail "no offer: $(atspi text | tail -12)"
atspi waittext "^It downloads once \\(about $bundle_mb MB\\) and stays on this computer. Your picture isn’t uploaded.$" 5 >/dev/null ||
  fail "the offer does not say the size: $(atspi text | tail -12)"
[[ $(stored vestrolux_behind_subject_used) == true ]] || fail "the first use is not remembered: $(stored vestrolux_behind_subject_used)"
snap offer

echo "-- Download: the model comes from the server, the subject is found, the box's edge over the disc is hidden"
click_control "push button" Download || abort "no Download button"
wait_for 'grep -q "ben2-v1-fp16.onnx" "$serve/requests" 2>/dev/null' 600 || fail "the model was not asked of the server"
wait_for '[[ -f $data/models/ben2-v1-fp16.onnx ]]' 600 || fail "the model was not kept: $(ls "$data/models" 2>/dev/null)"
wait_for 'ls "$XDG_CACHE_HOME/com.vestrolux.desktop/subject-masks/" 2>/dev/null | grep -q "\.png$"' 600 ||
  fail "no mask was made: $(grep subject "$log" | tail -3)"
atspi text | grep -q "Behind subject needs" && wait_for '! atspi text | grep -q "Behind subject needs"' 300
keys Escape Escape
# The cut-out is drawn once the mask has loaded: the right edge goes while the left one stays. Both are
# read from the same picture: a frame caught while the canvas repaints shows neither edge, which is not
# the cut-out.
cut_out() {
  snap behind
  left=$(red_between "$out/behind.png" 0.4 0.28 0.32)
  right=$(red_between "$out/behind.png" 0.4 0.48 0.52)
  ((left > 0 && right == 0))
}
if ! wait_for cut_out 300; then
  ((right == 0)) || fail "the box's edge over the disc is still drawn: $right red pixels"
  ((left > 0)) || fail "the box's edge over the black went too: $left red pixels"
fi
[[ $(placements) == behind_subject ]] || fail "the row changed: $(row)"

finish "behind subject live"
