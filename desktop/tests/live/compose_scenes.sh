# The video editor's composed scenes, for the live tests that look at them: the counter recording with
# a camera of four flat quadrants, recordings made from it with stored edits (the camera bubble, a
# split, a 2× zoom, the pointer, a shade, a fade, a caption plate, a transition's middle frame, a styled
# backdrop), and the studio opened on one.
# Sourced after capture_session.sh, with $host, $vx_cmd, $store_index, $home and `abort` set;
# `make_fixtures` first.
data=$XDG_DATA_HOME/com.vestrolux.desktop
media=$data/media
mkdir -p "$media"

make_fixtures() {
  bash "$here/counter_video.sh" "$home/counter.mp4" 6 640x360 30 || abort "no screen fixture"
  # The camera: four flat quadrants, red top left, blue top right, yellow bottom left, white bottom right.
  ffmpeg -v error -y \
    -f lavfi -i "color=c=red:s=160x120:r=30:d=6" -f lavfi -i "color=c=blue:s=160x120:r=30:d=6" \
    -f lavfi -i "color=c=yellow:s=160x120:r=30:d=6" -f lavfi -i "color=c=white:s=160x120:r=30:d=6" \
    -filter_complex "[0][1]hstack[top];[2][3]hstack[bottom];[top][bottom]vstack,format=yuv420p[v]" \
    -map "[v]" -c:v libx264 -preset veryfast -g 30 -crf 18 "$home/camera.mp4" || abort "no camera fixture"
}

# A recording: the counter video, optionally its camera track and telemetry, and stored edits made from
# a Python expression over the clip `clip`, the source `source` and the lane `lane`.
make_recording() {
  local id=$1 camera=$2 telemetry=$3 edits=$4
  cp "$home/counter.mp4" "$media/$id.mp4"
  [[ $camera == yes ]] && cp "$home/camera.mp4" "$media/$id.cam.mp4"
  [[ -n $telemetry ]] && printf '%s' "$telemetry" >"$media/$id.telemetry.json"
  python3 - "$id" "$home/$id.json" "$edits" <<'PY'
import json, sys
rid, path, expr = sys.argv[1], sys.argv[2], sys.argv[3]
clip = {"id": f"clip-{rid}", "sourceId": rid, "startMs": 0, "offsetMs": 0, "durationMs": 6000,
        "muted": False, "fadeInMs": 0, "fadeOutMs": 0, "transitionIn": "fade", "transitionOut": "fade"}
source = {"id": rid, "kind": "recording", "name": "Recording", "durationMs": 6000, "width": 640, "height": 360}
edits = {"sources": {rid: source}, "lanes": [{"id": "lane-base", "name": "Video", "clips": [clip]}],
         "clipLevels": "own", "zoomsGenerated": True, "marksGenerated": True, "eventSoundsGenerated": True}
edits.update(eval(expr, {"clip": clip}))
open(path, "w").write(json.dumps({"edits": edits, "history": {"past": [], "future": []}}))
PY
  "$vx_cmd" edits_put --body "$home/$id.json" --header x-edits-kind=recording --header x-edits-id="$id" \
    >>"$home/program.out" 2>&1 || fail "the edits of $id could not be stored"
}

# The scenes, each a recording rec-NAME made by `make_scene NAME`.
captions_look='{"enabled": True, "size": "m", "position": "bottom", "look": "plate", "lines": 2, "highlight": "off", "highlightColor": "#ffd60a", "textColor": "#ffffff", "direction": "auto"}'
styled_look='{"type": "custom_solid", "solidColor": "#1e3a8a", "paddingAll": 64, "linkPadding": True, "windowFrame": "none", "shadowStyle": "none", "borderRadius": 0, "screenshotScale": 100}'
framed_text='{"id": "text-a", "text": "Ship it", "startMs": 2000, "endMs": 4000, "x": 0.5, "y": 0.7, "fontSize": 40, "color": "#ffffff", "background": "#6366f1", "screenFixed": False}'
framed_shade='{"id": "s", "startMs": 4000, "endMs": 6000, "sides": ["right", "bottom"], "color": "#080c18", "strength": 80, "reach": 60}'
make_scene() {
  local telemetry
  case $1 in
  bubble) make_recording rec-bubble yes "" '{"hasWebcam": True}' ;;
  split)
    make_recording rec-split yes "" \
      '{"hasWebcam": True, "stage": {"mode": "grid", "split": {"orientation": "rows", "cameraShare": 1/3}}, "webcam": {"mirrored": False}}'
    ;;
  zoom)
    make_recording rec-zoom no "" \
      '{"zooms": [{"id": "z", "startMs": 0, "holdMs": 0, "releaseMs": 6000, "endMs": 6000, "scale": 2, "cx": 0.5, "cy": 0.5}], "zoomEnabled": True}'
    ;;
  pointer)
    telemetry='{"events":[{"kind":"move","t":0,"x":480,"y":90},{"kind":"click","t":800,"x":160,"y":270}],"viewports":[{"t":0,"innerWidth":640,"innerHeight":360}]}'
    make_recording rec-pointer no "$telemetry" \
      '{"cursor": {"enabled": True, "appearance": "mac", "color": "#18181b", "size": 0.045}, "clickIndicators": {"enabled": True, "color": "#38bdf8", "size": 0.06, "durationMs": 650}}'
    ;;
  mac)
    telemetry='{"events":[{"kind":"move","t":0,"x":480,"y":250}],"viewports":[{"t":0,"innerWidth":640,"innerHeight":360}]}'
    make_recording rec-mac no "$telemetry" \
      '{"cursor": {"enabled": True, "appearance": "mac", "color": "#e11d48", "size": 0.045, "shadow": False}, "clickIndicators": {"enabled": False}}'
    # The library's record says the capture has no pointer of its own, so every look may be drawn.
    python3 - "$store_index" <<'PY'
import json, os, sys
record = {"id": "rec-mac", "createdAt": 1, "durationMs": 6000, "bytes": 1, "width": 640, "height": 360,
          "source": "screen", "hasAudio": False, "hasWebcam": False, "capture": {"cursorEmbedded": False}}
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
index = json.load(open(sys.argv[1])) if os.path.exists(sys.argv[1]) else {"inline": {}, "spilled": {}}
index.setdefault("inline", {})["vestrolux_recordings"] = [record]
json.dump(index, open(sys.argv[1], "w"))
PY
    ;;
  shade)
    make_recording rec-shade no "" \
      '{"shades": [{"id": "s", "startMs": 0, "endMs": 6000, "sides": ["left"], "color": "#080c18", "strength": 92, "reach": 72}]}'
    ;;
  fade)
    make_recording rec-fade no "" '{"lanes": [{"id": "lane-base", "name": "Video", "clips": [dict(clip, fadeInMs=4000, transitionIn="fade")]}]}'
    ;;
  caption-False | caption-True)
    local id=rec-$1 muted=${1#caption-}
    printf '{"version":1,"sourceId":"%s","language":"","createdAt":1,"words":[{"s":0,"e":5900,"w":"WWWWWWWWWWWWWWWWWWWW","c":1}],"origin":{"kind":"import","name":"talk.srt","format":"srt"}}' \
      "$id" >"$media/$id.transcript-$id.json"
    make_recording "$id" no "" "{\"captions\": $captions_look, \"lanes\": [{\"id\": \"lane-base\", \"name\": \"Video\", \"clips\": [dict(clip, muted=$muted)]}]}"
    ;;
  styled)
    # A flat navy backdrop 64 px round the picture, no frame, shadow or rounding: the composition is
    # 768 × 488, squarer than the recording, so the stage is wider than it at either side.
    make_recording rec-styled no "" "{\"styleEnabled\": True, \"style\": $styled_look}"
    ;;
  framed)
    # The styled look with the video editor's own frame and rounding; the clip comes in through a 2 s
    # circle, a text shows from 2 s to 4 s and a shade from 4 s.
    make_recording rec-framed no "" "{\"styleEnabled\": True, \"style\": dict($styled_look, paddingAll=48, windowFrame='mac-dark', borderRadius=16), \"overlays\": [$framed_text], \"shades\": [$framed_shade], \"lanes\": [{\"id\": \"lane-base\", \"name\": \"Video\", \"clips\": [dict(clip, fadeInMs=2000, transitionIn='circle-open')]}]}"
    ;;
  transition)
    make_recording rec-transition no "" '{"lanes": [{"id": "lane-base", "name": "Video", "clips": [dict(clip, fadeInMs=2000, transitionIn="circle-open")]}]}'
    ;;
  imported)
    # A clip of an imported video over the recording from 2 s: the camera's 320 × 240 quadrants,
    # cut to the frame's shape as the stage cuts another video's picture.
    cp "$home/camera.mp4" "$media/rec-imported.video-imp"
    make_recording rec-imported no "" '{"sources": {"rec-imported": {"id": "rec-imported", "kind": "recording", "name": "Recording", "durationMs": 6000, "width": 640, "height": 360}, "imp": {"id": "imp", "kind": "import", "name": "Quadrants", "durationMs": 6000, "width": 320, "height": 240}}, "lanes": [{"id": "lane-base", "name": "Video", "clips": [clip]}, {"id": "lane-2", "name": "Video 2", "clips": [dict(clip, id="clip-imp", sourceId="imp", startMs=2000, durationMs=4000)]}]}'
    ;;
  mix-*)
    # The clip comes in through a 2 s transition of the name's: spin-in, cross-blur, mosaic…
    make_recording "rec-$1" no "" "{\"lanes\": [{\"id\": \"lane-base\", \"name\": \"Video\", \"clips\": [dict(clip, fadeInMs=2000, transitionIn='${1#mix-}')]}]}"
    ;;
  *) abort "no scene $1" ;;
  esac
}

start_editor() {
  stage_height=
  open_studio_on "$1"
}
# Keys count once the editor knows the take's length (before, the playhead has nowhere to go): its
# six-second clip is on the timeline then.
editor_knows_length() { wait_for 'atspi center "toggle button" "Recording 0:00.0–0:06.0" >/dev/null' 300; }
stop_editor() {
  end_program || fail "the program did not end"
  program=
}
keys() { xdotool key --clearmodifiers "$@"; }
focus_stage() {
  eval "$(xdotool getwindowgeometry --shell "$studio_id")"
  move_pointer $((X + WIDTH / 2)) $((Y + 120)) && xdotool click 1
}
