#!/usr/bin/env bash
# CPU time of an export through the studio's Export dialog: a 30 s 1080p30 recording with sound, no
# edits, to MP4 High, as the CPU seconds of the program and its web processes from the click to the
# finished file, against `ffmpeg -i rec.mp4 -c:v libx264` with the encoder session's settings
# (veryfast, zerolatency, High, -b:v 6220800 -g 60, at most eight slice threads) and `-c:a aac -b:a
# 192k`. Goal: at most 1.2×; ffmpeg at its own thread count is printed beside it, and the web
# processes' own share of the export's CPU.
# The same export with a 2× zoom, the camera bubble and captions: goal at most 2.0× the same reference.
# Also shown: wall time beside the reference's, and the same for a GIF against ffmpeg's
# fps=12,scale=640:-2 with palettegen/paletteuse, and for a WebM against ffmpeg's libvpx-vp9 and libopus. With perf at hand, a second MP4 export's CPU is
# split by stage per frame (export_stages.py), and the hand-over of one frame is measured step by step on its
# own (export_handover: read back, conversion in the page, sending, encoding). With
# EXPORT_MEMORY_MINUTES=N (10 for the measure), last the peak resident memory of the program and its web
# process while exporting an N-minute 1080p recording against the same export of a 1-minute one, each in
# a fresh program: goal at most 1.3× (memory does not grow with the length). EXPORT_BENCH_SECONDS
# shortens the first runs.
# Each export starts once the studio is idle, so the figure is the export's own CPU.
# Runs on its own display and session bus when none is set.
set -uo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/live_studio.sh"
own_display "$0" "$@"
host=$(realpath "$build/desktop/tests/live/vx-live-host")
live=$here/../desktop/tests/live
seconds=${EXPORT_BENCH_SECONDS:-30}
long_minutes=${EXPORT_MEMORY_MINUTES:-0}
fresh_home
export PULSE_SERVER=unix:$work/no-sound-server VX_LIVE_PRODUCT_PAGES=1 VX_LIVE_STUDIO_QUERY="id=rec-bench"
source "$here/../tests/support/window_manager.sh"
start_window_manager "$work" >/dev/null 2>&1 || { echo "export bench: no window manager"; exit 1; }
trap 'kill "${pid:-}" "${wm_pid:-}" "${sampler:-}" "${profiler:-}" 2>/dev/null; wait "${pid:-}" 2>/dev/null; rm -rf "$work"' EXIT
atspi() { timeout 20 /usr/bin/python3 "$live/atspi.py" "$@"; }
BUTTON="push button,toggle button,radio button"
# point_of <role> <name>: where the control is; aim <role> <name> puts the pointer on it.
point_of() {
  local point
  for _ in $(seq 300); do point=$(atspi center "$1" "$2") && break; sleep 0.2; done
  [[ -n ${point:-} ]] || { echo "export bench: no control '$2'"; return 1; }
  echo "$point"
}
aim() {
  local point
  point=$(point_of "$1" "$2") || { echo "$point"; return 1; }
  read -r x y <<<"$point"
  xdotool mousemove --sync "$x" "$y"
}
click() { aim "$1" "$2" && xdotool click 1; }
# CPU seconds (user + system) of the program and every process below it; with `web`, of its web
# processes alone (their own time: they have no children of their own). Processes only: a thread's
# /proc/<tid>/stat reads its whole process's times, so counting threads counted a process many times.
cpu_of_tree() {
  local total=0 tick pids
  tick=$(getconf CLK_TCK)
  pids=$(pstree -pT "$pid" | grep -o '([0-9]\+)' | tr -d '()' | sort -u)
  for p in $pids; do
    [[ -r /proc/$p/stat ]] || continue
    # The kernel keeps 15 characters of a process's name.
    [[ ${1:-} != web || $(cat "/proc/$p/comm" 2>/dev/null) == WebKitWebProces* ]] || continue
    total=$((total + $(awk '{print $14 + $15 + $16 + $17}' "/proc/$p/stat")))
  done
  echo "scale=2; $total / $tick" | bc
}

# The counter recording with a flash and a beep on every whole second, so the file's sound can be
# measured against its pictures.
bash "$live/flash_beep_video.sh" "$media/rec-bench.mp4" "$seconds" 1920x1080 30 || exit 1

# The encoder session's settings, its slice threads too (at most eight, as many as the cores here).
cores=$(nproc)
x264=(-c:v libx264 -threads:v $((cores < 8 ? cores : 8)) -preset veryfast -tune zerolatency -profile:v high -b:v 6220800 -g 60)
/usr/bin/time -f '%U %S %e' -o "$work/ref.time" ffmpeg -v error -y -i "$media/rec-bench.mp4" \
  "${x264[@]}" -c:a aac -b:a 192k "$work/ref.mp4"
read -r ru rs rwall <"$work/ref.time"
reference=$(echo "$ru + $rs" | bc)
# Beside it, what ffmpeg costs at its own thread count (one slice thread per core).
/usr/bin/time -f '%U %S %e' -o "$work/ref-own.time" ffmpeg -v error -y -i "$media/rec-bench.mp4" \
  -c:v libx264 -preset veryfast -tune zerolatency -profile:v high -b:v 6220800 -g 60 \
  -c:a aac -b:a 192k "$work/ref-own.mp4"
read -r ou os owall <"$work/ref-own.time"
own_threads_reference=$(echo "$ou + $os" | bc)
/usr/bin/time -f '%U %S %e' -o "$work/gif.time" ffmpeg -v error -y -i "$media/rec-bench.mp4" \
  -vf "fps=12,scale=640:-2,split[a][b];[a]palettegen[p];[b][p]paletteuse" "$work/ref.gif"
read -r gu gs gwall <"$work/gif.time"
gif_reference=$(echo "$gu + $gs" | bc)
# The WebM's reference: libvpx-vp9 and libopus with the compose session's settings (realtime, speed 8,
# rows in parallel, no lookahead, the High bitrate held over half a second, a key frame every 2 s) and
# the page's Opus rate.
/usr/bin/time -f '%U %S %e' -o "$work/webm.time" ffmpeg -v error -y -i "$media/rec-bench.mp4" \
  -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -lag-in-frames 0 -auto-alt-ref 0 -b:v 6220800 \
  -minrate 6220800 -maxrate 6220800 -bufsize 3110400 -qmax 63 -g 60 \
  -c:a libopus -b:a 130k "$work/ref.webm"
read -r wu ws wwall <"$work/webm.time"
webm_reference=$(echo "$wu + $ws" | bc)

# Waits (at most 30 s) until the program and its web processes spend under 5 % of a core over a
# second: a studio that has just opened still reads its media for the stage and the timeline, work
# that is not the export's and would be counted as its own.
settle() {
  local before
  for _ in $(seq 30); do
    before=$(cpu_of_tree)
    sleep 1
    (($(echo "($(cpu_of_tree) - $before) * 100 < 5" | bc))) && return 0
  done
  echo "export bench: the studio did not settle; measured anyway" >&2
}

# export_once <format button> <extension>: CPU and wall seconds from the click to the file, then the
# web processes' share of that CPU.
export_once() {
  # On a busy machine a click can land before the page listens: the dialog is asked for again.
  local opened=
  for _ in 1 2 3; do
    # Home shows itself once it has listed its targets, which can be after start_host put it away.
    xdotool search --onlyvisible --name "^Vestrolux\$" windowminimize --sync 2>/dev/null
    xdotool search --onlyvisible --name "^Vestrolux Studio\$" windowactivate --sync 2>/dev/null
    click "push button" Export || return 1
    if timeout 70 /usr/bin/python3 "$live/atspi.py" wait dialog "Export video" 60 >/dev/null; then
      opened=1
      break
    fi
  done
  [[ -n $opened ]] || { echo "export bench: no Export dialog"; return 1; }
  # The dialog opens on the format of the last export (a later run finds the GIF chosen): the asked
  # one is picked until its Export button shows.
  click "$BUTTON" "$1" || return 1
  timeout 70 /usr/bin/python3 "$live/atspi.py" wait "push button" "Export $1" 60 >/dev/null ||
    { click "$BUTTON" "$1" && timeout 70 /usr/bin/python3 "$live/atspi.py" wait "push button" "Export $1" 60 >/dev/null; } ||
    { echo "export bench: no Export $1 button"; return 1; }
  local before web_before started
  # The bench finds the button through the accessibility tree before the clock starts: a person's
  # click costs the program nothing, the search costs it and the web process a walk of the tree.
  aim "push button" "Export $1" || return 1
  settle
  before=$(cpu_of_tree)
  web_before=$(cpu_of_tree web)
  started=$(date +%s.%N)
  xdotool click 1
  # Generous: the export runs far slower than the reference today, and the bench is to show by how much.
  for _ in $(seq 180000); do
    ls "$HOME/Downloads"/*."$2" >/dev/null 2>&1 && break
    grep -q "studio export: failed\|web process of studio ended" "$log" 2>/dev/null && break
    sleep 0.02
  done
  ls "$HOME/Downloads"/*."$2" >/dev/null 2>&1 || { echo "export bench: no $2 ($(grep 'studio export' "$log"))"; return 1; }
  local wall
  wall=$(echo "$(date +%s.%N) - $started" | bc)
  echo "$(echo "$(cpu_of_tree) - $before" | bc) $wall $(echo "$(cpu_of_tree web) - $web_before" | bc)"
}
tree_pids() { pstree -pT "$pid" | grep -o '([0-9]\+)' | tr -d '()' | sort -u | paste -sd, -; }
# The highest resident size (kB) of the program and its web processes together, sampled every 0.2 s
# into $work/peak until stopped.
start_rss_sampler() {
  echo 0 >"$work/peak"
  (
    peak=0
    for _ in $(seq 100000); do
      total=0
      for p in ${1//,/ }; do
        kb=$(awk '/^VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null)
        total=$((total + ${kb:-0}))
      done
      ((total > peak)) && peak=$total && echo "$peak" >"$work/peak"
      sleep 0.2
    done
  ) &
  sampler=$!
}
stop_rss_sampler() { kill "$sampler" 2>/dev/null; wait "$sampler" 2>/dev/null; sampler=; cat "$work/peak"; }
start_host() {
  [[ -f $log ]] && : >"$log"
  VX_LIVE_STUDIO_QUERY="id=$1" "$host" >>"$work/program.out" 2>&1 &
  pid=$!
  wait_for_log "page loaded: studio" 1200 || { echo "export bench: no studio for $1"; return 1; }
  # Home opens beside the studio and may lie over its Export button: it is put away and the studio raised.
  local window=
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name "^Vestrolux\$" 2>/dev/null | head -1)
    [[ -n $window ]] && break
    sleep 0.1
  done
  [[ -n $window ]] && xdotool windowminimize --sync "$window" 2>/dev/null
  xdotool search --onlyvisible --name "^Vestrolux Studio\$" windowactivate --sync 2>/dev/null
  settle
  return 0
}
stop_host() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}

# profiled_export <format button> <extension> <perf data>: the same export again, with perf sampling
# every thread of the program and its web processes at a low rate, for the split by stage. The
# measured export runs without it: its sampling costs the export, not the reference, a few per cent.
stages_hz=250
profiled_export() {
  xdotool key Escape 2>/dev/null
  rm -f "$HOME/Downloads"/*."$2"
  perf record -q -F "$stages_hz" -p "$(tree_pids)" -o "$3" >/dev/null 2>&1 &
  profiler=$!
  export_once "$1" "$2" >/dev/null
  # SIGTERM: a background job of a script ignores SIGINT. perf writes its data on either.
  kill -TERM "$profiler" 2>/dev/null
  wait "$profiler" 2>/dev/null
  profiler=
}

start_host rec-bench || exit 1
result=$(export_once MP4 mp4) || { echo "$result"; exit 1; }
read -r cpu wall web <<<"$result"
# Where each beep lies against its flash in the exported file's own time line (goal within ±5 ms).
offset=$(python3 "$live/flash_beep_read.py" "$(ls "$HOME/Downloads"/*.mp4 | head -1)" "$seconds" 1000 2>&1 |
  sed -n 's/^worst offset \([^ ]*\) ms.*/\1/p')
printf 'export mp4 %ss 1080p30: program+web %.1f s CPU, ffmpeg %.1f s CPU: ratio %.2f (goal <= 1.2); wall %.1f s vs %.1f s; sound offset %s ms at worst (goal within ±5)\n' \
  "$seconds" "$cpu" "$reference" "$(echo "$cpu / $reference" | bc -l)" "$wall" "$rwall" "${offset:-unmeasured}"
# The split, for the next person looking for the cost: the page's share runs in the web processes.
printf 'export mp4 %ss: web processes %.2f s of %.1f s CPU (printed)\n' "$seconds" "$web" "$cpu"
printf 'export mp4 beside ffmpeg at its own thread count: %.1f s CPU, wall %.1f s: ratio %.2f, wall %.2f (printed)\n' \
  "$own_threads_reference" "$owall" "$(echo "$cpu / $own_threads_reference" | bc -l)" "$(echo "$wall / $owall" | bc -l)"
if command -v perf >/dev/null 2>&1 && profiled_export MP4 mp4 "$work/perf.data"; then
  perf script -i "$work/perf.data" -F comm,pid,ip,sym,dso 2>/dev/null >"$work/perf.txt"
  : >"$work/steps.txt"
  # The hand-over alone, step by step, with the page's own frame functions bundled from frames.ts:
  # only for an export the page drew, since one the program composes hands no frames over.
  if [[ -x $build/bench/export_handover ]] && ! grep -qF "export: composed in the program" "$log"; then
    mkdir -p "$work/handover"
    cp "$here/export_handover.html" "$work/handover/index.html"
    if (cd "$here/../desktop/ui" && NPM_CONFIG_UPDATE_NOTIFIER=false npx --no-install esbuild \
      assets/studio/export/frames.ts --bundle --format=iife --global-name=frames --log-level=error) \
      >"$work/handover/frames.js"; then
      echo "export hand-over of one 1920x1080 frame, each step alone, CPU per frame:"
      timeout 900 "$build/bench/export_handover" "$work/handover/index.html" 2>/dev/null | tee "$work/steps.txt"
    fi
  fi
  python3 "$here/export_stages.py" "$work/perf.txt" "$pid" $((seconds * 30)) "$stages_hz" "$work/steps.txt"
  # The reference's own split, for the same frames.
  perf record -q -F "$stages_hz" -o "$work/ref.perf" -- ffmpeg -v error -y -i "$media/rec-bench.mp4" \
    "${x264[@]}" -c:a aac -b:a 192k "$work/ref2.mp4" >/dev/null 2>&1
  perf script -i "$work/ref.perf" -F comm,pid,ip,sym,dso 2>/dev/null >"$work/ref.txt"
  echo "the reference (ffmpeg), by the same rules:"
  python3 "$here/export_stages.py" "$work/ref.txt" 0 $((seconds * 30)) "$stages_hz" | sed 1d
fi
xdotool key Escape 2>/dev/null
result=$(export_once GIF gif) || { echo "$result"; exit 1; }
read -r cpu wall _ <<<"$result"
printf 'export gif %ss: program+web %.1f s CPU, ffmpeg %.1f s CPU: ratio %.2f (printed); wall %.1f s vs %.1f s\n' \
  "$seconds" "$cpu" "$gif_reference" "$(echo "$cpu / $gif_reference" | bc -l)" "$wall" "$gwall"
if command -v perf >/dev/null 2>&1 && profiled_export GIF gif "$work/gif.perf"; then
  perf script -i "$work/gif.perf" -F comm,pid,ip,sym,dso 2>/dev/null >"$work/gif.txt"
  python3 "$here/export_stages.py" "$work/gif.txt" "$pid" $((seconds * 12)) "$stages_hz" | sed 's/^export stages:/export gif stages:/'
fi
xdotool key Escape 2>/dev/null
result=$(export_once WebM webm) || { echo "$result"; exit 1; }
read -r cpu wall _ <<<"$result"
# What the person gets beside the reference: the file's size and its pictures' SSIM against the recording's.
ssim_of() {
  ffmpeg -v info -i "$1" -i "$media/rec-bench.mp4" -lavfi "[0:v][1:v]ssim" -f null - 2>&1 | sed -n 's/.* All:\([0-9.]*\).*/\1/p' | tail -1
}
webm_file=$(ls "$HOME/Downloads"/*.webm | head -1)
printf 'export webm %ss 1080p30: program+web %.1f s CPU, ffmpeg %.1f s CPU: ratio %.2f (printed); wall %.1f s vs %.1f s; %s bytes (SSIM %s) vs %s (SSIM %s)\n' \
  "$seconds" "$cpu" "$webm_reference" "$(echo "$cpu / $webm_reference" | bc -l)" "$wall" "$wwall" \
  "$(stat -c %s "$webm_file")" "$(ssim_of "$webm_file")" "$(stat -c %s "$work/ref.webm")" "$(ssim_of "$work/ref.webm")"
stop_host

# The same recording edited, as the goal names it: a 2× zoom over the whole take, the camera bubble
# and captions (a word every 400 ms, so the plate changes often), exported to MP4 through the dialog
# and set against the same plain transcode: goal at most 2.0×.
edited=rec-edit
cp "$media/rec-bench.mp4" "$media/$edited.mp4"
ffmpeg -v error -y -f lavfi -i "testsrc2=s=640x360:r=30:d=$seconds" -pix_fmt yuv420p -c:v libx264 -preset veryfast \
  -g 30 "$media/$edited.cam.mp4" || exit 1
/usr/bin/python3 - "$edited" "$seconds" "$media" "$work/$edited.json" <<'PY'
import json, sys
rid, seconds, media, path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
ms = seconds * 1000
words = [{"s": s, "e": s + 380, "w": f"word{n}", "c": 1} for n, s in enumerate(range(0, ms - 400, 400))]
transcript = {"version": 1, "sourceId": rid, "language": "", "createdAt": 1, "words": words,
              "origin": {"kind": "import", "name": "talk.srt", "format": "srt"}}
open(f"{media}/{rid}.transcript-{rid}.json", "w").write(json.dumps(transcript))
clip = {"id": f"clip-{rid}", "sourceId": rid, "startMs": 0, "offsetMs": 0, "durationMs": ms, "muted": False,
        "fadeInMs": 0, "fadeOutMs": 0, "transitionIn": "fade", "transitionOut": "fade"}
source = {"id": rid, "kind": "recording", "name": "Recording", "durationMs": ms, "width": 1920, "height": 1080}
edits = {"sources": {rid: source}, "lanes": [{"id": "lane-base", "name": "Video", "clips": [clip]}],
         "clipLevels": "own", "zoomsGenerated": True, "marksGenerated": True, "eventSoundsGenerated": True,
         "hasWebcam": True, "zoomEnabled": True,
         "zooms": [{"id": "z", "startMs": 0, "holdMs": 0, "releaseMs": ms, "endMs": ms, "scale": 2, "cx": 0.5, "cy": 0.5}],
         "captions": {"enabled": True, "size": "m", "position": "bottom", "look": "plate", "lines": 2, "highlight": "off",
                      "highlightColor": "#ffd60a", "textColor": "#ffffff", "direction": "auto"}}
open(path, "w").write(json.dumps({"edits": edits, "history": {"past": [], "future": []}}))
PY
"$build/desktop/tools/vx-cmd/vx-cmd" edits_put --body "$work/$edited.json" --header x-edits-kind=recording \
  --header x-edits-id="$edited" >>"$work/program.out" 2>&1 || { echo "export bench: the edits were not stored"; exit 1; }
rm -f "$HOME/Downloads"/*
start_host "$edited" || exit 1
result=$(export_once MP4 mp4) || { echo "$result"; exit 1; }
read -r cpu wall _ <<<"$result"
# Which executor drew it: the page's log names the program when it composed the frames.
drawn_by=page
grep -qF "export: composed in the program" "$log" && drawn_by=program
printf 'export mp4 %ss 1080p30, 2x zoom + camera bubble + captions (composed by the %s): program+web %.1f s CPU: ratio %.2f to the plain transcode (goal <= 2.0); wall %.1f s vs %.1f s\n' \
  "$seconds" "$drawn_by" "$cpu" "$(echo "$cpu / $reference" | bc -l)" "$wall" "$rwall"
stop_host

# Memory: the same export of a 1-minute and of a long recording, each in a fresh program.
((long_minutes > 0)) || exit 0
peaks=()
for minutes in 1 "$long_minutes"; do
  bash "$live/counter_video.sh" "$media/rec-mem$minutes.mp4" $((minutes * 60)) 1920x1080 30 || exit 1
  rm -f "$HOME/Downloads"/*
  start_host "rec-mem$minutes" || exit 1
  start_rss_sampler "$(tree_pids)"
  result=$(export_once MP4 mp4) || { echo "$result"; exit 1; }
  peaks+=("$(stop_rss_sampler)")
  stop_host
  rm -f "$media/rec-mem$minutes.mp4"
done
printf 'export memory 1080p mp4: peak RSS program+web %.0f MB for %s min, %.0f MB for 1 min: ratio %.2f (goal <= 1.3)\n' \
  "$(echo "${peaks[1]} / 1024" | bc -l)" "$long_minutes" "$(echo "${peaks[0]} / 1024" | bc -l)" \
  "$(echo "${peaks[1]} / ${peaks[0]}" | bc -l)"
