#!/usr/bin/env bash
# The capture pages in the real program (started as `make run` does), driven like a person would:
# controls found through AT-SPI and clicked with xdotool, or reached with keys only. Checks the files,
# the library records, the clipboard and the windows that result.
set -uo pipefail
run=$1
binary=$2
vxcmd=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
source "$here/capture_session.sh"
# The system's Python for the small scripts here: it starts at once, where a version manager's shim on
# the PATH takes a quarter of a second a call, and the store is read many times over.
python3() { /usr/bin/python3 "$@"; }
captures() { find "$HOME" -name 'shot-*.png' -not -path "$shots/*" 2>/dev/null | sort; }
store_has() { python3 - "$store_index" "$1" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
values = {**data.get("inline", {}), **{k: None for k in data.get("spilled", {})}}
sys.exit(0 if sys.argv[2] in values else 1)
PY
}
history_ids() { python3 - "$store_index" <<'PY'
import json, sys
data = json.load(open(sys.argv[1])).get("inline", {})
print(" ".join(r.get("id", "") for r in data.get("vestrolux_history", [])))
PY
}

bash "$run" "$binary" >"$home/program.out" 2>&1 &
program=$!
wait_for 'id=$(window_with_role home) && is_viewable "$id"' || fail "no visible home window"
home_id=$(window_with_role home)

echo "-- the screenshot path"
# ---- the screenshot path: the Display tile, then Take Screenshot ----
click_control "$BUTTON" "Display"
wait_for 'atspi center "$BUTTON" "Take Screenshot" >/dev/null' || fail "no Take Screenshot button"
eval "$(xdotool getwindowgeometry --shell "$home_id")"
home_rect="$X,$Y $((X + WIDTH - 1)),$((Y + HEIGHT - 1))"
point=$(atspi center "$BUTTON" "Take Screenshot")
read -r bx by <<<"$point"
move_pointer "$bx" "$by"
import -window root "$shots/before.png"
xdotool click 1
wait_for '[[ -n $(captures) ]]' || fail "no shot-<ms>.png was written"
shot=$(captures | head -1)
if [[ -n $shot ]]; then
  # Outside home's rectangle the shot equals the root grab taken before the click.
  convert "$shots/before.png" -fill black -draw "rectangle $home_rect" "$shots/before-masked.png"
  convert "$shot" -fill black -draw "rectangle $home_rect" "$shots/shot-masked.png"
  ae=$(compare -metric AE "$shots/before-masked.png" "$shots/shot-masked.png" null: 2>&1)
  [[ $ae == 0 ]] || fail "the shot differs from the screen outside home: $ae pixels"
  size=$(identify -format '%wx%h' "$shot")
  [[ $size == 1920x1080 ]] || fail "the shot is $size"
fi
wait_for 'id=$(window_with_role tray) && is_viewable "$id"' || fail "the outcome popup did not open"
wait_for '! is_viewable "$home_id" 2>/dev/null' || fail "home is still open after the screenshot"
wait_for '[[ $(atspi dump) == *"'"'"'Name this capture'"'"'"* ]]' || fail "the popup has no name field"
wait_for '[[ $(xclip -selection clipboard -t TARGETS -o 2>/dev/null) == *image/png* ]]' || fail "the clipboard offers no image/png"
wait_for '[[ -f $store_index ]] && [[ $(history_ids) == shot-* ]]' || fail "index.json has no history record"
wait_for '! store_has "__session__/vestrolux_tray_pending_outcome"' || fail "the popup's session key is still stored"
import -window root "$shots/popup.png"

echo "-- the popup"
# ---- the popup: Close closes it ----
tray_id=$(window_with_role tray)
click_control "push button" "Close"
wait_for '! is_viewable "$tray_id" 2>/dev/null' || fail "Close did not close the popup"

echo "-- home again"
# ---- home again lists the shot first in Recents with "Just now" ----
bash "$run" "$binary" >>"$home/program.out" 2>&1
wait_for 'id=$(window_with_role home) && is_viewable "$id"' || fail "home did not open again"
shot_label=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["inline"]["vestrolux_history"][0]["label"])' "$store_index")
wait_for '[[ $(atspi dump) == *"$shot_label, Just now"* ]]' || fail "Recents does not list $shot_label as Just now"
import -window root "$shots/home-again.png"

echo "-- recording"
# ---- recording: home's Start Recording through the countdown and panel to an MP4 ----
recordings() { find "$HOME" -name 'rec-*.mp4' -not -path "$shots/*" 2>/dev/null | sort; }
now_ms() { date +%s%3N; }
# Pixels of exactly that colour in a window's picture.
colour_count() {
  convert "$1" -alpha off -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:round(mean*w*h)]' info:
}
first_recording() { python3 - "$store_index" "$1" <<'PY'
import json, sys
records = json.load(open(sys.argv[1])).get("inline", {}).get("vestrolux_recordings", [])
print(records[0].get(sys.argv[2], "") if records else "")
PY
}
home_id=$(window_with_role home)
timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null
xdotool key ctrl+2
click_control "$BUTTON" "Start Recording"
# Each number shows for a second, less than one look through the tree takes on a busy machine: any of
# them shows the countdown is there (the page's tests check it counts down from 3). The look goes
# through the countdown's own windows only (home, busy starting the take, can leave a whole walk
# without a reply), and is bounded by time rather than by tries, as one try can take 20 s.
counting_down() { [[ $(ATSPI_WINDOW="Vestrolux Panel" atspi dump) =~ \'timer\'\ \'Recording\ starts\ in\ [123]\' ]]; }
look_until=$((SECONDS + 30))
until counting_down; do
  ((SECONDS < look_until)) || { fail "no countdown reading 'Recording starts in 3', 2 or 1"; break; }
done
# Each moment the file's length depends on is known only within a window: from the last look that saw
# the old state (or from just before the click) to the first look that sees the new one. On a busy
# machine those windows widen, and the length check allows exactly for them on top of its 0.5 s.
# watch_for CONDITION [SECONDS]: sets seen_before and seen_at around the change.
watch_for() {
  local until=$((SECONDS + ${2:-60}))
  seen_before=$(now_ms)
  until eval "$1" >/dev/null 2>&1; do
    ((SECONDS >= until)) && return 1
    seen_before=$(now_ms)
    sleep 0.05
  done
  seen_at=$(now_ms)
}
dot_shows() { import -window "$panel_id" "$shots/dot.png" && [[ $(colour_count "$shots/dot.png" "$1") -gt 0 ]]; }
# The take starts as the countdown ends, and the panel comes up with it.
wait_for 'countdown_id=$(window_with_role countdown) && is_viewable "$countdown_id"' || fail "no countdown window"
watch_for '! is_viewable "$countdown_id" 2>/dev/null' 100
started_lo=$seen_before
watch_for 'panel_id=$(window_with_role panel) && is_viewable "$panel_id"' || fail "the recording panel did not open"
started_hi=$seen_at
wait_for 'atspi center "$BUTTON" "Stop Recording" >/dev/null' || fail "home shows no recording box"
import -window root "$shots/recording.png"
import -window "$panel_id" "$shots/panel.png"
[[ $(colour_count "$shots/panel.png" '#ef4444') -gt 0 ]] || fail "the panel's dot is not red while recording"
paused_lo=$(now_ms)
click_control "push button" "Pause recording"
watch_for '! dot_shows "#ef4444"' || fail "the panel's dot stays red while paused"
paused_hi=$seen_at
cp "$shots/dot.png" "$shots/panel-paused.png"
[[ $(colour_count "$shots/panel-paused.png" '#8e8e93') -gt 0 ]] || fail "the panel's dot is not grey while paused"
wait_for '(( $(now_ms) - paused_hi >= 1500 ))'
resumed_lo=$(now_ms)
click_control "push button" "Resume recording"
watch_for 'dot_shows "#ef4444"' || fail "the panel's dot is not red again after Resume"
resumed_hi=$seen_at
wait_for '(( $(now_ms) - resumed_hi >= 1500 ))'
# "Saving…" lasts as long as the saving, perhaps a second: the watch starts before the click. On a
# busy machine one walk of the accessibility tree can take longer than the whole saving, so a miss is
# reported but fails nothing here; the panel's page tests check that Stop shows it.
ATSPI_WINDOW="Vestrolux Panel" atspi wait "push button" "Saving your recording" 15 &
saving_watch=$!
stopped_lo=$(now_ms)
click_control "push button" "Stop"
wait $saving_watch || echo "note: \"Saving…\" passed between two looks at the panel"
watch_for '! is_viewable "$panel_id" 2>/dev/null' || fail "the panel did not close after the stop"
stopped_hi=$seen_at
wait_for '[[ -n $(recordings) ]]' || fail "no rec-<ms>.mp4 was written"
movie=$(recordings | head -1)
if [[ -n $movie ]]; then
  codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 "$movie")
  [[ $codec == h264,1920,1080 ]] || fail "the recording is $codec"
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie")
  # Recorded time minus the pause, at its shortest and at its longest given the windows above.
  shortest=$(((stopped_lo - started_hi) - (resumed_hi - paused_lo)))
  longest=$(((stopped_hi - started_lo) - (resumed_lo - paused_hi)))
  python3 -c 'import sys; d = float(sys.argv[1]) * 1000; sys.exit(not int(sys.argv[2]) - 500 <= d <= int(sys.argv[3]) + 500)' \
    "$duration" "$shortest" "$longest" \
    || fail "the recording lasts ${duration}s, not between ${shortest} and ${longest} ms ± 0.5 s (recorded time minus the pause)"
fi
wait_for '[[ $(first_recording id) == rec-* ]]' || fail "vestrolux_recordings has no record of the take"
for field in createdAt durationMs bytes width height source hasAudio hasWebcam label capture croppedToRegion interrupted; do
  [[ -n $(first_recording "$field") ]] || fail "the recording's record lacks $field"
done
[[ $(first_recording source) == screen && $(first_recording interrupted) == False ]] \
  || fail "the record says source $(first_recording source), interrupted $(first_recording interrupted)"
# The record keeps the thumbnail file's asset URL.
thumbnail_file() { python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.argv[1].removeprefix("asset://localhost")))' "$(first_recording thumbnail)"; }
wait_for '[[ -s $(thumbnail_file) ]]' || fail "the recording's record has no thumbnail file"
wait_for 'id=$(window_with_role tray) && is_viewable "$id"' || fail "no popup after the recording"
recording_label=$(first_recording label)
wait_for '[[ $(atspi text) == *"$recording_label"* ]]' || fail "the popup does not show $recording_label in its name field"
import -window root "$shots/recording-popup.png"
# Home, open behind it, has Close buttons of its own: the popup is closed with its key.
tray_id=$(window_with_role tray)
timeout 5 xdotool windowactivate --sync "$tray_id" 2>/dev/null
xdotool key Escape
wait_for '! is_viewable "$tray_id" 2>/dev/null' || fail "Esc did not close the popup"

echo "-- Esc during the countdown"
# ---- Esc during the countdown: no take, no file, no failure line ----
home_id=$(window_with_role home)
timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null
count_before=$(recordings | wc -l)
click_control "$BUTTON" "Start Recording"
wait_for '[[ $(atspi dump) == *"Recording starts in"* ]]' || fail "no countdown for the second take"
xdotool key Escape
wait_for '[[ $(atspi dump) != *"Recording starts in"* ]]' || fail "Esc did not end the countdown"
# Home offers the start again only once the start has ended; a take that began would show its box.
wait_for 'atspi center "$BUTTON" "Start Recording" >/dev/null' || fail "home does not offer Start Recording after Esc"
id=$(window_with_role panel) && is_viewable "$id" && fail "a take started after Esc"
[[ $(recordings | wc -l) == "$count_before" ]] || fail "Esc during the countdown left a recording file"
[[ $(atspi dump) != *"'alert'"* ]] || fail "Esc during the countdown shows a failure line"
import -window root "$shots/after-escape.png"

echo "-- the recorder"
# ---- the recorder: set up around a still, Record hands off, the panel's Stop leaves an MP4 ----
count_before=$(recordings | wc -l)
click_control "push button,link" "Set up in Recorder…"
wait_for 'recorder_id=$(window_with_role recorder) && is_viewable "$recorder_id"' || fail "the recorder did not open"
wait_for 'atspi center image Still >/dev/null' || fail "the recorder shows no still"
wait_for '[[ $(atspi dump) == *"Display / 1920×1080"* ]]' || fail "the recorder does not read 'Display / 1920×1080'"
import -window root "$shots/recorder.png"
click_control "push button" "Record"
wait_for 'panel_id=$(window_with_role panel) && is_viewable "$panel_id"' || fail "Record did not start a take"
wait_for '! is_viewable "$recorder_id" 2>/dev/null' || fail "the recorder did not hand off to the take"
handed=$(now_ms)
wait_for '(( $(now_ms) - handed >= 1500 ))'
click_control "push button" "Stop"
wait_for '(( $(recordings | wc -l) > count_before ))' || fail "the recorder's take left no MP4"
wait_for '! is_viewable "$panel_id" 2>/dev/null' || fail "the panel did not close after the recorder's take"
wait_for 'id=$(window_with_role tray) && is_viewable "$id"' || fail "no popup after the recorder's take"

echo "-- the end"
end_program
finish "live capture"
