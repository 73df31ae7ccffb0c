#!/usr/bin/env bash
# The stage and the export agree: for each of the composed scenes (the camera bubble and a split with
# the camera's quadrants, a 2× zoom, the pointer's ripple and ring, a mac pointer, a shade, a fade at
# p = 0.25, a caption plate, a circle transition at its middle, a spin's, a cross blur's and the
# mosaic's middles, a clip of an imported video, and on a styled backdrop round a framed card a text, a
# circle transition's middle and a shade), the still Shift+E saves at the playhead holds the pixels the
# stage shows there, each channel within 2; the bubble, the imported clip and the three transitions,
# exported as MP4 composed in the program, hold the still's picture at its time.
# What a person sees is compared with what the file holds: the studio window is sized so that the stage
# shows the composition at its own size (a screen pixel for each of its pixels, the way the stage draws
# it at any size: on a canvas of the stage's device pixels), and the screenshot of the stage is compared
# with the PNG pixel for pixel. Scaling either picture would blur the very edges (text, rings, the
# pointer, the bubble's rim) where the two renderings could part.
#   live_video_stills.sh HOST VX_CMD
set -uo pipefail
host=$(realpath "$1")
vx_cmd=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "video stills live"; }
no_compositor=1
source "$here/capture_session.sh"
out=$shots
source "$here/compose_scenes.sh"
source "$here/stage_shots.sh"
downloads=$HOME/Downloads
mkdir -p "$downloads"
make_fixtures

# Where the stage ends on the studio window: the longest run of the stage's dark background down a
# column left of the picture (the stage is wider than the picture). Shots are then cut there, so the
# timeline's clip pictures stay out of them.
stage_bottom() {
  import -window "$studio_id" "$out/window.png" 2>/dev/null || return 1
  stage_height=$(convert "$out/window.png" -crop 1x+40+0 +repage -depth 8 rgb:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
best = run = end = 0
for y in range(len(data) // 3):
    run = run + 1 if sum(data[3 * y:3 * y + 3]) < 150 else 0
    if run > best:
        best, end = run, y + 1
print(end if best >= 100 else "")') && [[ -n $stage_height ]]
}

# Sizes the studio window until the stage shows the composition ($still_size) at its own size, the
# recording's 640 px wide field at 640: the stage fills the window's width less its sides, and its
# height follows the window's, so the window grows or shrinks by the composition's height short of its
# own (at least a pixel). Found on shot $1, taken at a time when the field reaches both sides of the
# picture and its edge $2 is whole. Leaves the picture's place in $rect. A program just started ($3 is
# "fresh") first gets the window size that fitted the last scene of the same composition size: the
# size is still checked on the shot, and fitted as above when the page lays out otherwise.
declare -A fitted_window=()
fit_stage() {
  local name=$1 anchor=$2 w=0 h step
  if [[ ${3:-} == fresh && -n ${fitted_window[$still_size]:-} ]]; then
    # shellcheck disable=SC2086 # "WIDTH HEIGHT"
    timeout 5 xdotool windowsize --sync "$studio_id" ${fitted_window[$still_size]} 2>/dev/null
    wait_for 'stage_bottom && shot "$name" && find_picture "$name" "$anchor" && read -r _ _ w h <<<"$rect" && ((w == 640))' 50 &&
      return 0
  fi
  for _ in 1 2 3 4 5 6; do
    wait_for 'stage_bottom && shot "$name" && find_picture "$name" "$anchor"' 100 || return 1
    read -r _ _ w h <<<"$rect"
    if ((w == 640)); then
      if [[ ${3:-} == fresh ]]; then
        eval "$(xdotool getwindowgeometry --shell "$studio_id")"
        fitted_window[$still_size]="$WIDTH $HEIGHT"
      fi
      return 0
    fi
    eval "$(xdotool getwindowgeometry --shell "$studio_id")"
    # A stage too narrow for 640 first gets a wider window.
    ((WIDTH < 760)) && WIDTH=1100
    step=$(((640 - w) * ${still_size#*x} / 640))
    ((step == 0)) && step=$((w < 640 ? 1 : -1))
    timeout 5 xdotool windowsize --sync "$studio_id" "$WIDTH" $((HEIGHT + step)) 2>/dev/null
    # The page lays out again and the canvas follows at its next frame.
    wait_for 'stage_bottom && shot "$name" && find_picture "$name" "$anchor" && [[ $rect != *" $w $h" ]]' 100
  done
  return 1
}

# Two shots in a row the same: the stage has drawn the playhead's frame (a seek lands a moment later).
settled() {
  shot "$1-a" && shot "$1" &&
    [[ $(compare -metric AE "$out/$1-a.png" "$out/$1.png" null: 2>&1) == 0 ]]
}

# still_matches NAME SIZE: Shift+E, then the PNG (SIZE, the composition's) against the last settled shot
# of the stage. The composition's place on the shot is the field's ($rect) less where the field lies in
# the still ($field_at): nothing for a bare recording, the padding and the frame's title bar for a
# styled one.
still_matches() {
  local name=$1 size=$2 png result
  rm -f "$downloads"/*.png
  wait_for 'settled "$name"' 200 || { fail "$name: the stage does not settle"; return 1; }
  keys shift+E
  wait_for 'png=$(ls "$downloads"/*.png 2>/dev/null | head -1) && [[ -n $png ]]' 600 ||
    { fail "$name: no still in the export folder: $(ls -a "$downloads")"; return 1; }
  cp "$png" "$out/$name-still.png"
  [[ $(identify -format '%wx%h' "$png") == "$size" ]] || fail "$name: the still is $(identify "$png" 2>&1), not $size"
  read -r x y _ <<<"$rect"
  if [[ $size != 640x360 ]]; then
    # Found on the scene's first still, taken where the field is whole, from its bottom: the frame's
    # title bar holds a green light of the field's colour.
    [[ -n $field_at ]] || field_at=$(probe rect "$png" bottom) || { fail "$name: no field in the still"; return 1; }
    local sx sy
    read -r sx sy _ <<<"$field_at"
    x=$((x - sx)) y=$((y - sy))
  fi
  result=$(python3 "$here/still_compare.py" "$out/$name.png" "$png" "$x" "$y" "$out/$name-diff.png")
  local status=$?
  echo "$name: $result"
  ((status == 0)) || fail "$name: the still is not what the stage shows ($result)"
}

# scene NAME ANCHOR FIT_KEYS... -- SCENE_KEYS... [-- SCENE_KEYS...]: the stage fitted at the first keys'
# time, a still compared at each later group's (NAME, then NAME-2, NAME-3...), all in one program start.
# $still_size is the composition's size (the recording's unless the scene is styled); $and_then, when set,
# names a step run in the same start once the stills are compared.
still_size=640x360
scene() {
  local name=$1 anchor=$2 fit=() groups=() n=0
  shift 2
  while (($#)) && [[ $1 != -- ]]; do fit+=("$1"); shift; done
  # The later groups, each a line of keys.
  while (($#)); do
    shift
    local group=()
    while (($#)) && [[ $1 != -- ]]; do group+=("$1"); shift; done
    groups+=("${group[*]}")
  done
  echo "-- $name"
  field_at=
  make_scene "$name"
  start_editor "rec-$name"
  editor_knows_length || fail "$name: the editor never showed the take's clip"
  focus_stage
  keys "${fit[@]}"
  fit_stage "$name-fit" "$anchor" fresh || { fail "$name: the stage never showed the picture at its own size: $rect"; stop_editor; return; }
  for group in "${groups[@]}"; do
    n=$((n + 1))
    focus_stage
    # The note of the still saved before takes room from the stage: it is fitted again, at the first
    # keys' time, where the field is whole.
    if ((n > 1)); then
      keys "${fit[@]}"
      fit_stage "$name-fit-$n" "$anchor" || { fail "$name: the stage lost the picture's own size: $rect"; break; }
    fi
    # shellcheck disable=SC2086 # a group is a line of key names
    keys $group
    still_matches "$name$( ((n > 1)) && echo "-$n")" "$still_size"
  done
  [[ -n ${and_then:-} ]] && "$and_then"
  stop_editor
}

# The scene exported as MP4 up to an out point, composed in the program: its frame at the still's time
# is the still the page drew there, within what H.264 loses: no 16-pixel block's luma off by more than
# 8 levels on average (a camera not mirrored, a turn the wrong way, puts whole blocks tens of levels off).
#   exported_matches_still NAME OUT_KEYS OUT_MS FRAME: the out point set by OUT_KEYS at OUT_MS, and the
#   exported frame FRAME compared with the still NAME-still.png.
exported_matches_still() {
  local name=$1 out_keys=$2 out_ms=$3 frame=$4 composed
  echo "-- $name as MP4, composed in the program"
  # The log holds every scene's exports: this one's own line is the one more there.
  composed=$(grep -cF "export: composed in the program" "$log" 2>/dev/null)
  rm -f "$downloads"/*
  focus_stage
  # shellcheck disable=SC2086 # a line of key names
  keys $out_keys
  out_point() { edits_say "rec-$name" 'edits.get("trimEndMs")'; }
  wait_for '[[ $(out_point) == "$out_ms" ]]' 300 || { fail "$name: the out point at $out_ms ms was not stored: $(out_point)"; return; }
  open_dialog "^640×360 MP4 · about "
  click_control "push button" "Export MP4" || abort "no Export MP4 button"
  wait_for 'ls "$downloads"/*.mp4 >/dev/null 2>&1 || in_log "studio export: failed"' 1800
  in_log "studio export: failed" && fail "$name's MP4 failed: $(grep "studio export: failed" "$log")"
  (($(grep -cF "export: composed in the program" "$log") > composed)) ||
    fail "$name's MP4 was not composed in the program: $(grep "export: composed" "$log" | tail -1)"
  mp4=$(ls "$downloads"/*.mp4 2>/dev/null | head -1)
  if [[ -n $mp4 ]] && wait_for '! ls -a "$downloads" | grep -q "\.partial"' 300; then
    ffmpeg -v error -y -i "$mp4" -vf "select=eq(n\,$frame)" -frames:v 1 -f rawvideo -pix_fmt yuv420p "$out/$name-mp4.yuv" ||
      fail "$name's MP4 does not decode"
    length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$mp4")
    python3 -c "import sys; sys.exit(0 if abs(float('${length:-0}') - $out_ms / 1000) < 0.1 else 1)" ||
      fail "the MP4 up to the out point at $out_ms ms lasts ${length:-?} s"
    # Compared on luma in limited range. The fixtures carry no colour tags, so both the page and the
    # program read them as BT.601; the MP4 says BT.709, so the still's luma is taken by BT.709 too.
    result=$(python3 - "$out/$name-still.png" "$out/$name-mp4.yuv" <<'PY'
import subprocess, sys
width, height, block = 640, 360, 16
rgb = subprocess.run(["convert", sys.argv[1], "-alpha", "off", "-depth", "8", "rgb:-"], check=True,
                     capture_output=True).stdout
coded = open(sys.argv[2], "rb").read()[:width * height]
if len(rgb) != width * height * 3 or len(coded) != width * height:
    sys.exit(f"sizes differ: {len(rgb)} and {len(coded)} bytes")
luma = [16 + 219 * (0.2126 * rgb[i] + 0.7152 * rgb[i + 1] + 0.0722 * rgb[i + 2]) / 255 for i in range(0, len(rgb), 3)]
worst, where = 0.0, None
for by in range(0, height, block):
    for bx in range(0, width, block):
        rows = range(by, min(by + block, height))
        total = sum(abs(luma[y * width + x] - coded[y * width + x]) for y in rows for x in range(bx, bx + block))
        if total / (len(rows) * block) > worst:
            worst, where = total / (len(rows) * block), (bx, by)
print(f"worst 16-pixel block's luma off by {worst:.1f} on average at {where}")
sys.exit(0 if worst <= 8 else 1)
PY
    ) || fail "$name's MP4 is not the still: $result"
    echo "$name MP4: $result"
  else
    fail "no finished MP4 of $name: $(ls -a "$downloads")"
  fi
}
# The bubble's first frame; a transition's middle, at 1 s of its 2 s.
bubble_as_mp4() { exported_matches_still bubble "Home Right o" 1000 0; }
mix_as_mp4() { exported_matches_still "$name" "Home Right Right o" 2000 30; }
# An imported clip's picture at 3 s.
imported_as_mp4() { exported_matches_still imported "Home Right Right Right Right o" 4000 90; }
and_then=bubble_as_mp4 scene bubble top Home -- Home
scene split top Home -- Home
scene zoom bottom Home -- Home Right
scene pointer top Home -- Home Right
scene mac top Home -- Home Right
scene shade bottom Home -- Home Right Right
scene fade bottom Home Right Right Right Right Right -- Home Right
scene caption-False top Home -- Home Right
scene transition bottom Home Right Right Right -- Home Right
# The recording fitted at 1 s, an imported clip over it at 3 s.
and_then=imported_as_mp4 scene imported bottom Home Right -- Home Right Right Right
# A spin, a blur and the mosaic at their middles, on the stage and as composed in the program.
for mix in spin-in cross-blur mosaic; do
  and_then=mix_as_mp4 scene "mix-$mix" bottom Home Right Right Right -- Home Right
done
# A navy backdrop 48 px round a dark-framed card with rounded corners: 640 + 2 × 48 wide, 360 + the
# title bar (42 × 640 / 960) + 2 × 48 high. At 3 s a text on its plate over the picture; at 1 s the
# middle of the clip's circle transition; at 5 s a shade.
still_size=736x484 scene framed bottom Home Right Right Right -- Home Right Right Right -- Home Right \
  -- Home Right Right Right Right Right

finish "video stills live"
