#!/usr/bin/env bash
# Exporting from the video editor in the real program: the Export dialog read through AT-SPI, an MP4
# export of the counter recording checked frame by frame with ffprobe and the counter reader, its sound
# decoded and measured, and Shift+E saving the playhead's frame as a PNG without the ring.
#   live_export.sh HOST
# EXPORT_TRY=GIF EXPORT_EXT=gif (or WebM and webm) picks another format before exporting; EXPORT_SILENT=1 exports a
# recording without sound; EXPORT_BARS=1 exports colour bars instead of the counter and checks their
# colours in the file. A web process that ends, or an export that never finishes, fails the test
# at once instead of waiting out its limit.
# HOST is the live test host, run with the program's own pages and the studio opened with a query.
set -uo pipefail
host=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "export live"; }
no_compositor=1
source "$here/capture_session.sh"
out=$shots
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
downloads=$HOME/Downloads
mkdir -p "$media" "$downloads"

# Four seconds at 30 frames a second: frame n is shown at n/30 s.
bash "$here/counter_video.sh" "$media/rec-exp.mp4" 4 640x360 30 || abort "no fixture"
# EXPORT_BARS=1: eight bars of known colours, 80 pixels wide, stored as BT.709 limited range the way
# recordings are, with the counter file's tone.
bars=(ffffff ffff00 00ffff 00ff00 ff00ff ff0000 0000ff 404040)
if [[ -n ${EXPORT_BARS:-} ]]; then
  inputs=() chain=""
  for i in "${!bars[@]}"; do
    inputs+=(-f lavfi -i "color=c=0x${bars[$i]}:s=80x360:r=30:d=4")
    chain+="[$i:v]"
  done
  ffmpeg -v error -y "${inputs[@]}" -i "$media/rec-exp.mp4" \
    -filter_complex "${chain}hstack=inputs=${#bars[@]},scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,format=yuv420p[v]" \
    -map "[v]" -map "${#bars[@]}:a" -c:v libx264 -preset veryfast -crf 12 -g 30 \
    -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv -c:a copy \
    -movflags +faststart "$media/bars.mp4" && mv "$media/bars.mp4" "$media/rec-exp.mp4" || abort "no colour-bar fixture"
fi
# EXPORT_SILENT=1: the same recording without its sound track.
if [[ -n ${EXPORT_SILENT:-} ]]; then
  ffmpeg -v error -y -i "$media/rec-exp.mp4" -an -c copy "$media/silent.mp4" && mv "$media/silent.mp4" "$media/rec-exp.mp4"
fi

VX_LIVE_PRODUCT_PAGES=1 VX_LIVE_STUDIO_QUERY="id=rec-exp" "$host" >>"$home/program.out" 2>&1 &
program=$!
wait_for 'studio_id=$(window_with_role studio) && is_viewable "$studio_id"' 600 || abort "no studio window"
if wait_for 'home_id=$(window_with_role home) && is_viewable "$home_id"' 100; then
  timeout 5 xdotool windowminimize "$home_id" 2>/dev/null
fi
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null

echo "-- the dialog shows the recording's own size"
# On a busy machine a click can land before the page listens: the dialog is asked for again until it
# shows. (The `atspi` wrapper stops any query at 20 s, so the longer wait calls the script itself.)
opened=
for _ in 1 2 3; do
  # Home shows itself once it has listed its targets, which can be after it was put away above: it is
  # put away again and the studio raised, or the click lands on home.
  if home_id=$(window_with_role home) && is_viewable "$home_id"; then
    timeout 5 xdotool windowminimize "$home_id" 2>/dev/null
  fi
  timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
  click_control "push button" Export || abort "no Export button: $(atspi text | tail -5)"
  if timeout 70 /usr/bin/python3 "$here/atspi.py" waittext "^640×360 MP4 · about " 60 >/dev/null; then
    opened=1
    break
  fi
done
[[ -n $opened ]] || abort "no size line: $(atspi text | tail -12)"

snap dialog

echo "-- Export MP4 writes every frame once"
[[ -n ${EXPORT_TRY:-} ]] && click_control "$BUTTON" "$EXPORT_TRY"
click_control "push button" "Export ${EXPORT_TRY:-MP4}" || abort "no Export button"
ext=${EXPORT_EXT:-mp4}
# A crashed web process shows in the program's output, a failed export in the page's log line.
crashed() { grep -q "web process of studio ended" "$home/program.out"; }
# No `grep -q` after `atspi`: it stops reading at the first match and, under pipefail, the broken pipe
# makes a match look like a miss.
shown() { atspi text | grep -E "$1" >/dev/null; }
wait_for 'ls "$downloads"/*.$ext >/dev/null 2>&1 || crashed || in_log "studio export: failed"' 1800
crashed && abort "the web process ended during the export"
in_log "studio export: failed" && abort "the export failed: $(grep "studio export: failed" "$log")"
file=$(ls "$downloads"/*.$ext 2>/dev/null | head -1)
[[ -n $file ]] || abort "no $ext in Downloads: $(ls -a "$downloads"); the page shows: $(atspi text | tail -8)"
wait_for 'shown "^Exported "' 300 || fail "no banner: $(atspi text | tail -5)"
snap exported
ls -a "$downloads" | grep -q '\.partial' && fail "a partial file is left: $(ls -a "$downloads")"
# A WebM and a GIF are composed and encoded in the program, as an MP4 is.
if [[ $ext == webm || $ext == gif ]]; then
  in_log "export: composed in the program" || fail "the $ext was not composed in the program: $(grep "export: composed" "$log")"
fi
case $ext in
mp4 | webm)
  if [[ $ext == mp4 ]]; then
    codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,profile,width,height,pix_fmt -of csv=p=0 "$file")
    [[ $codec == "h264,High,640,360,yuv420p" ]] || fail "the video is $codec"
    sound_codec=aac
  else
    codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 "$file")
    [[ $codec == "vp9,640,360" || $codec == "vp8,640,360" ]] || fail "the WebM's video is $codec"
    sound_codec=opus
  fi
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$file")
  [[ $frames == 120 ]] || fail "the MP4 has $frames frames, not 120"
  if [[ -n ${EXPORT_BARS:-} ]]; then
    # The middle of each bar, away from its edges (chroma is shared between pixel pairs), in frame 60,
    # read back as BT.709 limited range: each channel within 4 of the bar's colour.
    ffmpeg -v error -y -i "$file" -vf "select=eq(n\,60),scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int,format=rgb24" \
      -frames:v 1 -f rawvideo "$out/bars.rgb" || fail "the colour-bar export does not decode"
    python3 - "$out/bars.rgb" "${bars[@]}" <<'PY' || fail "the colour bars changed colour in the export"
import sys
data = open(sys.argv[1], "rb").read()
width = 640
problems = []
for i, want in enumerate(sys.argv[2:]):
    expected = [int(want[k:k + 2], 16) for k in (0, 2, 4)]
    sums, count = [0, 0, 0], 0
    for y in range(120, 240, 4):
        for x in range(i * 80 + 24, i * 80 + 56, 2):
            at = (y * width + x) * 3
            for c in range(3):
                sums[c] += data[at + c]
            count += 1
    got = [round(v / count) for v in sums]
    print(f"bar {i}: {want} reads {''.join(f'{v:02x}' for v in got)}")
    if any(abs(g - e) > 4 for g, e in zip(got, expected)):
        problems.append(f"bar {i} is {got}, not {expected}")
sys.exit("; ".join(problems) or None)
PY
  else
    for n in 0 45 119; do
      ffmpeg -v error -y -i "$file" -vf "select=eq(n\,$n)" -frames:v 1 "$out/f$n.png" &&
        shown=$(python3 "$here/counter_read.py" "$out/f$n.png") || shown=none
      [[ $shown == "$n" ]] || fail "frame $n of the export shows $shown"
    done
  fi
  sound=$(ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate -of csv=p=0 "$file")
  if [[ -n ${EXPORT_SILENT:-} ]]; then
    [[ -z $sound ]] || fail "a recording without sound exported with sound: $sound"
  else
    [[ $sound == "$sound_codec,48000" ]] || fail "the sound is '$sound', not $sound_codec at 48 kHz"
    # The recording's sound is one channel: an MP4 still gets AAC at 192 kb/s. The encoder spends
    # what the sound needs (a plain tone takes less), so the rate is held against FFmpeg's own AAC
    # encoding of the same sound at 192 kb/s: within 10 %.
    if [[ $ext == mp4 ]]; then
      IFS=, read -r channels rate <<<"$(ffprobe -v error -select_streams a -show_entries stream=channels,bit_rate -of csv=p=0 "$file")"
      ffmpeg -v error -y -i "$media/rec-exp.mp4" -vn -c:a aac -b:a 192k "$out/reference.m4a"
      reference=$(ffprobe -v error -select_streams a -show_entries stream=bit_rate -of csv=p=0 "$out/reference.m4a")
      echo "sound: $channels channel(s) at $rate b/s; FFmpeg's AAC at 192 kb/s gives $reference b/s"
      [[ $channels == 1 ]] && ((rate * 10 >= reference * 9 && rate * 10 <= reference * 11)) ||
        fail "the sound is $channels channel(s) at $rate b/s, not one at 192 kb/s ($reference b/s)"
    fi
    # Every sound packet at its own, later time: a track whose packets share times plays wrongly. A
    # packet with side data (the encoder's delay skipped by the edit list, an Opus end's padding) is
    # listed with a line of its own for it, which is no packet.
    ffprobe -v error -select_streams a -show_entries packet=pts -of csv=p=0 "$file" | cut -d, -f1 | grep -v '^$' |
      awk 'NR > 1 && $1 <= last { bad++ } { last = $1 } END { exit bad > 0 }' ||
      fail "sound packets out of order or sharing a time"
    # The recording's 440 Hz tone for the recording's four seconds (± one frame). Where the tone starts
    # is printed; the first 150 ms are not judged: the raw samples begin with the encoder's lead-in,
    # which the track places before 0 (the edited-export test checks the sound's timing).
    ffmpeg -v error -i "$file" -map 0:a -ac 1 -ar 48000 -f s16le "$out/sound.raw" || fail "the sound does not decode"
    python3 - "$out/sound.raw" <<'PY' || fail "the sound is not the recording's tone"
import math, struct, sys
data = open(sys.argv[1], "rb").read()
samples = struct.unpack(f"<{len(data) // 2}h", data)
seconds = len(samples) / 48000
if abs(seconds - 4.0) > 0.034 + 1024 / 48000:
    sys.exit(f"{seconds:.3f} s of sound")
onset = next((i for i, v in enumerate(samples) if abs(v) > 1000), len(samples))
print(f"sound starts at {onset / 48:.1f} ms")
for start in range(0, 8):
    part = samples[max(start * 24000 + 2400, 7200):(start + 1) * 24000 - 2400]
    rms = math.sqrt(sum(v * v for v in part) / len(part)) / 32768
    crossings = sum(1 for a, b in zip(part, part[1:]) if a < 0 <= b) / (len(part) / 48000)
    if rms < 0.03 or abs(crossings - 440) > 10:
        sys.exit(f"half-second {start}: level {rms:.4f}, {crossings:.0f} Hz")
PY
  fi
  ;;
gif)
  IFS=, read -r codec width height <<<"$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 "$file")"
  [[ $codec == gif && $width -le 640 && $width -gt 0 ]] || fail "the GIF is $codec ${width}x$height"
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$file")
  [[ $frames == 48 ]] || fail "the GIF has $frames frames, not 48 (four seconds at 12 a second)"
  [[ $(identify "$file" 2>/dev/null | wc -l) == 48 ]] || fail "ImageMagick does not read 48 frames"
  grep -q "NETSCAPE2.0" "$file" || fail "the GIF does not loop"
  ;;
esac

echo "-- Shift+E saves the playhead's frame as a PNG without the ring"
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
xdotool key --clearmodifiers shift+E
wait_for 'ls "$downloads"/*.png >/dev/null 2>&1' 600 || fail "no PNG in Downloads: $(ls -a "$downloads")"
png=$(ls "$downloads"/*.png 2>/dev/null | head -1)
[[ -n $png ]] && [[ $(identify -format '%wx%h' "$png") == 640x360 ]] || fail "the still is $(identify "$png" 2>&1)"
atspi text | grep -q "^Exporting\$" && fail "the ring showed for a still"
snap still

end_program || fail "the program did not end"
program=
finish "export live"
