#!/usr/bin/env bash
# Captions in the real program: the recording transcribed from the Captions panel with the stand-in
# speech model (its words saved beside the recording and listed), and transcribed again after the
# question; an .srt picked through the system file dialog from the Captions panel replaces that
# transcript and shows its line on a plate over the video at 0.94 − d, with the sentence for its cue
# that starts after the video's end; "Save SRT" writes the expected text to the export folder; a line
# corrected in the list is saved in the transcript; an .srt dragged from another program onto the editor
# becomes the transcript; after a split and a gap-closing removal the line shows where its words now
# are; a file one byte over 5 MB is refused with its sentence; "Copy the transcript as text" puts the
# captions on the clipboard; "Delete the transcript?" answered moves the transcript to the Trash and
# the captions go.
#   live_video_captions.sh HOST VX_CMD WHISPER_FIXTURES
set -uo pipefail
host=$(realpath "$1")
vx_cmd=$(realpath "$2")
speech_models=$(realpath "$3")/default
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
source "$here/../../../tests/support/file_chooser.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${dragger:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "video captions live"; }
no_compositor=1
source "$here/capture_session.sh"
out=$shots
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
downloads=$HOME/Downloads
files=$home/files
mkdir -p "$media" "$downloads" "$files"
DIALOG="Choose Subtitles"
id=rec-cap

bash "$here/counter_video.sh" "$media/$id.mp4" 6 640x360 30 || abort "no screen fixture"
# The stand-in speech model on disk: it hears "hello" 0–1 s and "world" 1–2 s in the fixture's tone.
cp -rL "$speech_models/models" "$XDG_DATA_HOME/com.vestrolux.desktop/models" || abort "no stand-in speech model"
export VX_TEST_MODELS_MANIFEST=$speech_models/manifest.json
python3 "$here/captioned_edits.py" "$id" 6000 "$home/$id.json" || abort "no edits"
"$vx_cmd" edits_put --body "$home/$id.json" --header x-edits-kind=recording --header x-edits-id="$id" \
  >>"$home/program.out" 2>&1 || abort "the edits could not be stored"
# One wide line over the first 5.5 s, and one cue after the 6 s video ends.
printf '1\r\n00:00:00,000 --> 00:00:05,500\r\nWWWWWWWWWWWWWWWWWWWW\r\n\r\n2\r\n00:00:20,000 --> 00:00:21,000\r\nlate\r\n' >"$files/talk.srt"
# The file dragged onto the editor: one word over the same 5.5 s, so the cuts below see one word still.
printf '1\n00:00:00,000 --> 00:00:05,500\nDROPPED\n' >"$files/dropped.srt"
# One byte over 5 MB: a valid cue padded with blank lines.
cp "$files/talk.srt" "$files/big.srt"
truncate -s 5242881 "$files/big.srt"

# English messages make English the default language, one the stand-in model knows.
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
is_field() {
  read -r r g b <<<"$1"
  ((r < 72 && g > 136 && g < 216 && b > 56 && b < 136))
}
text_shows() {
  local until=$((SECONDS + ${2:-60})) shown
  until shown=$(atspi text 2>/dev/null) && grep -qF -- "$1" <<<"$shown"; do
    ((SECONDS >= until)) && return 1
  done
}
# 360 px high: font round(360 × 0.048) = 17, d = (1.25 + 2 × 0.35) × 17 / 2 / 360; 14 px above the
# plate's centre is still plate, above the letters; 8 px above the plate's top is the field again.
plate_y=$(python3 -c 'd = (1.25 + 0.7) * 17 / 2 / 360; print(0.94 - d - 14 / 360)')
above_y=$(python3 -c 'd = (1.25 + 0.7) * 17 / 2 / 360; print(0.94 - 2 * d - 8 / 360)')

plate_dark() {
  shot caption && find_picture caption top || return 1
  read -r _ g _ <<<"$(colour_at caption 0.5 "$plate_y")"
  ((g < 90))
}
snap() { import -window root "$out/$1.png" 2>/dev/null; }
# A line of the caption list, by its Correct button's name.
listed() {
  local name=$1
  wait_for 'atspi center "push button" "$name" >/dev/null' 100
}

echo "-- no caption before a transcript"
wait_for 'shot before && find_picture before top && is_field "$(colour_at before 0.5 "$plate_y")"' 300 ||
  abort "no picture without a caption: $(colour_at before 0.5 "$plate_y")"

# The words of the recording's stored transcript, as "word@start-end" (c=1 marks a cue start), and where
# it came from.
transcript=$media/$id.transcript-$id.json
words_of() {
  python3 - "$transcript" <<'PY' 2>/dev/null
import json, sys
t = json.load(open(sys.argv[1]))
print(" ".join(f"{w['w']}@{w['s']}-{w['e']}" + ("c" if w.get("c") == 1 else "") for w in t["words"]),
      (t.get("origin") or {}).get("name", "transcribed:" + t["language"]))
PY
}

echo "-- the recording transcribed from the panel with the stand-in speech model"
click_control "push button" "Transcribe this video" || abort "no Transcribe button"
wait_for '[[ $(words_of) == "hello@0-1000 world@1000-2000 transcribed:"?* ]]' 600 ||
  fail "the transcript reads: $(words_of) $(cat "$transcript" 2>/dev/null | head -c 300)"
listed "Correct this line: hello world" || fail "the caption list shows no line: $(atspi dump | grep -a -m3 -i "hello\|correct" | tr -cd "[:print:] ")"
wait_for plate_dark 100 || fail "no caption plate over the transcribed words: $(colour_at caption 0.5 "$plate_y")"
snap transcribed

echo "-- Transcribe again asks first, then makes the transcript again"
# A save puts a new file in the old one's place, so the file's inode tells the new one.
stamp=$(stat -c %i "$transcript" 2>/dev/null)
click_control "push button" "Transcribe again" || fail "no Transcribe again button"
text_shows "The transcript is made again from the sound, and corrections you’ve typed are replaced." 60 ||
  fail "no question before transcribing again: $(atspi text | tail -5)"
# The question's own button: the one inside the question replaces the first.
click_control "push button" "Transcribe again" || fail "no Transcribe again button in the question"
wait_for '[[ $(stat -c %i "$transcript" 2>/dev/null) != "$stamp" && $(words_of) == "hello@0-1000 world@1000-2000 transcribed:"?* ]]' 600 ||
  fail "the transcript was not made again: $(words_of)"

echo "-- an .srt picked in the dialog shows its line on a plate at 0.94 − d"
click_control "push button" "Import .srt or .vtt…" || abort "no Import button"
choose_in_dialog "$DIALOG" "$files/talk.srt"
text_shows "1 caption starts after the end of Recording and was left out." ||
  fail "no sentence for the cue after the end: $(atspi text | grep -i -m3 "caption\|file")"
[[ $(words_of) == "WWWWWWWWWWWWWWWWWWWW@0-5500c talk.srt" ]] || fail "the import did not replace the transcript: $(words_of)"
wait_for plate_dark 100 || fail "no caption plate at 0.94 − d: $(colour_at caption 0.5 "$plate_y")"
is_field "$(colour_at caption 0.5 "$above_y")" || fail "the plate reaches above its place: $(colour_at caption 0.5 "$above_y")"
is_field "$(colour_at caption 0.1 "$plate_y")" || fail "the plate is wider than its line: $(colour_at caption 0.1 "$plate_y")"

echo "-- Save SRT writes the caption in the exported video's times"
click_control "push button" "Save SRT" || fail "no Save SRT button"
wait_for '[[ -s $downloads/$id.srt ]]' 300 || fail "no $id.srt in the export folder: $(ls "$downloads")"
printf '1\n00:00:00,000 --> 00:00:05,500\nWWWWWWWWWWWWWWWWWWWW\n' >"$home/expected.srt"
cmp -s "$home/expected.srt" "$downloads/$id.srt" || fail "the saved SRT reads: $(od -c "$downloads/$id.srt" | head -5)"

echo "-- a line corrected in the caption list is kept in the transcript"
click_control "push button" "Correct this line: WWWWWWWWWWWWWWWWWWWW" || fail "no Correct this line button"
wait_for 'atspi center "entry,text" "Correct this line" >/dev/null' 100 || fail "no line to type the correction in"
xdotool key --clearmodifiers ctrl+a && xdotool type --delay 20 "FIXED" && xdotool key Return
wait_for '[[ $(words_of) == "FIXED@0-5500c talk.srt" ]]' 100 || fail "the correction was not saved: $(words_of)"
listed "Correct this line: FIXED" || fail "the list does not show the correction: $(atspi dump | grep -a -m3 -i "correct" | tr -cd "[:print:] ")"
snap corrected

echo "-- an .srt dragged onto the editor from another program becomes the transcript"
drag_onto_studio() {
  local ready=$home/drag-ready sx sy x y over=0
  rm -f "$ready"
  /usr/bin/python3 "$here/drag_source.py" "$ready" "$@" 2>>"$home/program.out" &
  dragger=$!
  wait_for '[[ -s $ready ]]' || { fail "the drag source did not show"; return 1; }
  read -r sx sy <"$ready"
  eval "$(xdotool getwindowgeometry --shell "$studio_id")"
  x=$((X + WIDTH / 2)) y=$((Y + HEIGHT / 3))
  move_pointer "$sx" "$sy" && xdotool mousedown 1
  # Small steps first: GTK starts a drag only once the pointer has moved past its threshold.
  for step in 4 8 16 32 64; do move_pointer $((sx + step)) $((sy + step)); done
  for step in 1 2 3 4 5 6 7 8; do move_pointer $((sx + (x - sx) * step / 8)) $((sy + (y - sy) * step / 8)); done
  for wiggle in 1 2 3 4 5 6; do
    move_pointer $((x + wiggle % 2)) "$y"
    atspi waittext "^Drop to edit — video or picture\$" 3 >/dev/null && { over=1; break; }
  done
  ((over)) || fail "no drop overlay while $* hovered: $(atspi text | tail -5)"
  xdotool mouseup 1
  wait_for '! kill -0 $dragger 2>/dev/null' 100 || fail "the drag of $* did not end"
  kill "$dragger" 2>/dev/null; wait "$dragger" 2>/dev/null
  dragger=
}
drag_onto_studio "$files/dropped.srt"
wait_for '[[ $(words_of) == "DROPPED@0-5500c dropped.srt" ]]' 100 || fail "the dropped file is not the transcript: $(words_of)"
listed "Correct this line: DROPPED" || fail "the list does not show the dropped line: $(atspi dump | grep -a -m3 -i "correct" | tr -cd "[:print:] ")"

echo "-- the caption follows a split and a gap-closing removal"
keys() { xdotool key --clearmodifiers "$@"; }
eval "$(xdotool getwindowgeometry --shell "$studio_id")"
move_pointer $((X + WIDTH / 2)) $((Y + 120)) && xdotool click 1
# Cuts at 1 s and 2 s, then the piece between them taken out: the line's one word (0..5.5 s, its middle
# at 2.75 s) is heard only in the piece after the gap, which now starts at 1 s.
keys Home Right s Right s
clips() { atspi dump 2>/dev/null | grep -o "Recording [0-9:.–]*" | sort -u | tr '\n' ' '; }
wait_for 'atspi center "toggle button" "Recording 0:01.0–0:02.0" >/dev/null' 100 ||
  { import -window "$studio_id" "$out/splits.png"; abort "no clip from 1 s to 2 s after the splits: $(clips)"; }
click_control "toggle button" "Recording 0:01.0–0:02.0" || abort "the clip from 1 s to 2 s cannot be clicked"
keys Delete
wait_for 'atspi center "toggle button" "Recording 0:01.0–0:05.0" >/dev/null' 100 ||
  fail "the gap did not close: $(atspi text | grep -m4 "^Recording")"
keys Home
no_plate() { shot cut0 && find_picture cut0 top && is_field "$(colour_at cut0 0.5 "$plate_y")"; }
wait_for no_plate 100 || fail "a caption before the kept part's words: $(colour_at cut0 0.5 "$plate_y")"
keys Right
plate_at_1s() {
  shot cut1 && find_picture cut1 top || return 1
  read -r _ g _ <<<"$(colour_at cut1 0.5 "$plate_y")"
  ((g < 90))
}
wait_for plate_at_1s 100 || fail "no caption at 1 s after the cut: $(colour_at cut1 0.5 "$plate_y")"

echo "-- a file one byte over 5 MB is refused"
click_control "push button" "Import .srt or .vtt…" || fail "no Import button for the second file"
choose_in_dialog "$DIALOG" "$files/big.srt"
text_shows "That file is over 5 MB. Vestrolux reads .srt and .vtt subtitle files." ||
  fail "no refusal of the large file: $(atspi text | grep -i -m3 "file\|caption")"

echo "-- Copy the transcript as text puts the edit's captions on the clipboard"
click_control "push button" "Copy the transcript as text" || fail "no Copy the transcript as text button"
wait_for '[[ $(xclip -selection clipboard -o 2>/dev/null) == "DROPPED" ]]' 100 ||
  fail "the clipboard holds: $(xclip -selection clipboard -o 2>/dev/null | head -c 200)"

echo "-- Delete the transcript? moves the transcript to the Trash and its captions go"
# Earlier saves put older transcripts in the Trash too (as <id>.<n>.transcript-…): one more is this one.
in_trash() { find "$XDG_DATA_HOME/Trash/files" -name "$id*.transcript-$id.json" 2>/dev/null | wc -l; }
trashed=$(in_trash)
click_control "push button" "Delete the transcript…" || fail "no Delete the transcript button"
text_shows "Delete the transcript?" 60 || fail "no question before deleting: $(atspi text | tail -5)"
snap question
[[ -e $transcript ]] || fail "the transcript went before the question was answered"
click_control "push button" "Delete" || fail "no Delete button in the question"
wait_for '[[ ! -e $transcript ]] && (($(in_trash) == trashed + 1))' 100 ||
  fail "the transcript is not in the Trash: $(ls "$media") / $(ls "$XDG_DATA_HOME/Trash/files" 2>/dev/null)"
wait_for '! atspi center "push button" "Correct this line: DROPPED" >/dev/null' 100 ||
  fail "the caption list still shows the deleted line"
no_plate_after() { shot deleted && find_picture deleted top && is_field "$(colour_at deleted 0.5 "$plate_y")"; }
wait_for no_plate_after 100 || fail "a caption plate after the transcript was deleted: $(colour_at deleted 0.5 "$plate_y")"
snap deleted

end_program || fail "the program did not end"
program=
finish "video captions live"
