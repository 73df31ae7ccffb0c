#!/usr/bin/env bash
# What the video editor makes once per recording from its pointer side file, in the real program: zooms
# on the clicks, the live mark drawn while recording, and the click sounds named "Mouse clicks", all
# stored with the edits; opening the recording again adds none, and "Regenerate zooms from clicks?"
# replaces a zoom placed by hand. A letterboxed recording (100 px bars)
# has its bars measured within frame width ÷ 320 px.
#   live_video_generated.sh HOST VX_CMD
set -uo pipefail
host=$(realpath "$1")
vx_cmd=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "video generated live"; }
no_compositor=1
source "$here/capture_session.sh"
out=$shots
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
mkdir -p "$media"

id=rec-gen
bash "$here/counter_video.sh" "$media/$id.mp4" 6 640x360 30 || abort "no screen fixture"
# Two clicks 3 s apart at far places (two zooms), and a box drawn live from 0.5 s to 1.5 s.
cat >"$media/$id.telemetry.json" <<'JSON'
{"events": [{"kind": "move", "t": 0, "x": 100, "y": 100}, {"kind": "click", "t": 1000, "x": 100, "y": 100},
            {"kind": "click", "t": 4000, "x": 500, "y": 250}, {"kind": "click", "t": 4500, "x": 320, "y": 20, "ink": true}],
 "viewports": [{"t": 0, "innerWidth": 640, "innerHeight": 360}],
 "marks": [{"tool": "rect", "points": [[200, 100], [300, 200]], "startMs": 500, "endMs": 1500, "color": "#ef4444", "thickness": 4}]}
JSON
# 1280 × 720 with black bars of 100 px above and below the picture.
ffmpeg -v error -y -f lavfi -i "color=c=0x20b060:s=1280x520:r=30:d=4" \
  -vf "pad=1280:720:0:100:black,format=yuv420p" -c:v libx264 -preset veryfast -crf 18 "$media/rec-box.mp4" ||
  abort "no letterboxed fixture"

start_editor() {
  VX_LIVE_PRODUCT_PAGES=1 VX_LIVE_STUDIO_QUERY="id=$1" "$host" >>"$home/program.out" 2>&1 &
  program=$!
  wait_for 'studio_id=$(window_with_role studio) && is_viewable "$studio_id"' 600 || abort "no studio window for $1"
  if wait_for 'home_id=$(window_with_role home) && is_viewable "$home_id"' 100; then
    timeout 5 xdotool windowminimize "$home_id" 2>/dev/null
  fi
  wait_for 'atspi center "push button" Play >/dev/null' 600 || abort "the editor did not open $1"
}
stop_editor() {
  end_program || fail "the program did not end"
  program=
}
made() {
  edits_say "$id" '(sorted(z["id"] for z in edits.get("zooms", [])), sorted(m["id"] + ":" + m["kind"] for m in edits.get("annotations", [])), sorted(s["id"] + ":" + s["name"] for s in edits.get("audioClips", [])))'
}
made_zooms="['zoom-1000', 'zoom-4000']"
expected="($made_zooms, ['live-500-0:box'], ['event-click-0-1000:Mouse clicks', 'event-click-1-4000:Mouse clicks'])"

echo "-- opening makes the zooms, the live mark and the click sounds once"
start_editor "$id"
wait_for '[[ $(made) == "$expected" ]]' 600 || fail "made from the side file: $(made)"
import -window "$studio_id" "$out/generated.png"
stop_editor

echo "-- opening again adds none"
start_editor "$id"
# Whatever the editor would make is made within moments of the stage showing: for the 6 s after it
# shows, it stays as it was. The watch is bounded by time, not by looks: one look through the
# program's command harness can itself take a second on a loaded machine.
watched_until=$(($(now_ms) + 6000))
while (($(now_ms) < watched_until)); do
  [[ $(made) == "$expected" ]] || { fail "opening again changed what was made: $(made)"; break; }
  sleep 0.1
done
stop_editor

echo "-- \"Regenerate zooms from clicks?\" replaces a zoom placed by hand"
# The stored edits with one zoom of its own in place of the made ones.
"$vx_cmd" edits_get "{\"kind\":\"recording\",\"ids\":[\"$id\"]}" >"$home/stored.out" 2>>"$home/program.out" ||
  fail "the edits could not be read"
python3 - "$home/stored.out" "$id" "$home/hand.json" <<'PY2'
import json, sys
text = open(sys.argv[1]).read()
stored = json.loads(text[text.index("{"):])[sys.argv[2]]
stored["edits"]["zooms"] = [{"id": "by-hand", "startMs": 100, "holdMs": 400, "releaseMs": 600, "endMs": 900,
                             "scale": 3, "cx": 0.5, "cy": 0.5}]
json.dump({"edits": stored["edits"], "history": {"past": [], "future": []}}, open(sys.argv[3], "w"))
PY2
"$vx_cmd" edits_put --body "$home/hand.json" --header x-edits-kind=recording --header x-edits-id="$id" \
  >>"$home/program.out" 2>&1 || fail "the hand-made zoom could not be stored"
start_editor "$id"
click_control "push button" "Regenerate zooms from clicks" || fail "no Regenerate button"
click_control "push button" "Regenerate" || fail "no confirmation of the regeneration"
zoom_ids() { edits_say "$id" 'sorted(z["id"] for z in edits.get("zooms", []))'; }
wait_for '[[ $(zoom_ids) == "$made_zooms" ]]' 600 || fail "the zooms after regenerating: $(zoom_ids)"
stop_editor

echo "-- a letterboxed recording's bars are measured"
start_editor rec-box
# 1280 wide: within 1280 ÷ 320 = 4 px of the 100 px bars.
bars_ok() {
  [[ $(edits_say rec-box 'abs(edits.get("letterbox", {}).get("top", 0) - 100) <= 4 and abs(edits.get("letterbox", {}).get("bottom", 0) - 100) <= 4') == True ]]
}
wait_for bars_ok 600 || fail "the bars measured: $(edits_say rec-box 'edits.get("letterbox")')"
stop_editor

finish "video generated live"
