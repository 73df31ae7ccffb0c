#!/usr/bin/env bash
# More of the capture pages in the real program: a window shot with keys only, the outcome popup's
# rename, Edit, Discard and Esc, a shortcut's capture through the hidden worker, and an unreachable
# captures folder.
set -uo pipefail
run=$1
binary=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} ${other:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
source "$here/capture_session.sh"
# The system's Python for the small scripts here: it starts at once, where a version manager's shim on
# the PATH takes a quarter of a second a call, and the store is read many times over.
python3() { /usr/bin/python3 "$@"; }
captures() { find "$HOME" -name 'shot-*.png' -not -path "$shots/*" -not -path "*/Trash/*" 2>/dev/null | sort; }
newest_capture() { captures | tail -1; }
history() { python3 - "$store_index" "$1" <<'PY'
import json, sys
records = json.load(open(sys.argv[1])).get("inline", {}).get("vestrolux_history", [])
print("\n".join(str(r.get(sys.argv[2], "")) for r in records))
PY
}
popup_open() { id=$(window_with_role tray) && is_viewable "$id"; }
popup_gone() { ! { id=$(window_with_role tray) && is_viewable "$id"; }; }
home_open() { id=$(window_with_role home) && is_viewable "$id"; }
open_home() {
  bash "$run" "$binary" >>"$home/program.out" 2>&1
  wait_for home_open || fail "home did not open"
  home_id=$(window_with_role home)
  timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null
}

# Tab to home's Window tile and Space, which opens the window chooser.
open_window_chooser() {
  for _ in $(seq 20); do
    [[ $(atspi focused) == Window ]] && break
    xdotool key Tab
    wait_for '[[ -n $(atspi focused) ]]' 20
  done
  [[ $(atspi focused) == Window ]] || fail "Tab never reached the Window tile"
  xdotool key space
}

# A window of another program to choose.
xmessage -name notes -title "Field notes" -geometry 500x300+40+560 "Nothing to see here" &
other=$!
wait_for 'note_id=$(xdotool search --name "^Field notes$" | head -1) && is_viewable "$note_id"' \
  || fail "the other program's window did not show"

bash "$run" "$binary" >"$home/program.out" 2>&1 &
program=$!
wait_for home_open || fail "no visible home window"
home_id=$(window_with_role home)
timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null

echo "-- keys only"
# ---- keys only: Tab to Window, Space opens the chooser, type, Enter chooses, Enter shoots ----
open_window_chooser
wait_for '[[ $(atspi focused) == "Find a window" ]]' || fail "Space did not open 'Choose a window' with 'Find a window' focused"
xdotool type --delay 40 "field notes"
wait_for '[[ $(atspi dump) == *"Field notes"* ]]' || fail "the chooser does not list Field notes"
xdotool key Return
wait_for '[[ $(atspi focused) == Window ]]' || fail "choosing did not return to the Window tile"
import -window root "$shots/before-window.png"
# The window's rectangle includes the frame the window manager drew around it.
frame_id=$(xwininfo -children -id "$note_id" | awk '/Parent window id/ {print $4}')
eval "$(xwininfo -id "$frame_id" | awk '/Absolute upper-left X/ {print "wx=" $4} /Absolute upper-left Y/ {print "wy=" $4}
  /Width:/ {print "ww=" $2} /Height:/ {print "wh=" $2}')"
xdotool key Return
wait_for '[[ -n $(captures) ]]' || fail "Enter wrote no shot-<ms>.png"
shot=$(newest_capture)
if [[ -n $shot ]]; then
  size=$(identify -format '%wx%h' "$shot")
  [[ $size == "${ww}x${wh}" ]] || fail "the window shot is $size, the window ${ww}x${wh}"
  # The frame's title bar turns active once home hides, so the window's own area is compared.
  eval "$(xwininfo -id "$note_id" | awk '/Absolute upper-left X/ {print "cx=" $4} /Absolute upper-left Y/ {print "cy=" $4}
    /Width:/ {print "cw=" $2} /Height:/ {print "ch=" $2}')"
  convert "$shots/before-window.png" -crop "${cw}x${ch}+${cx}+${cy}" +repage "$shots/window-expected.png"
  convert "$shot" -crop "${cw}x${ch}+$((cx - wx))+$((cy - wy))" +repage "$shots/window-shot.png"
  ae=$(compare -metric AE "$shots/window-expected.png" "$shots/window-shot.png" null: 2>&1)
  [[ $ae == 0 ]] || fail "the window shot differs from the window's rectangle of the screen: $ae pixels"
fi
wait_for popup_open || fail "the popup did not open after the window shot"
import -window root "$shots/keys-popup.png"

echo "-- the popup"
# ---- the popup: Enter in the name field renames the capture ----
click_control "entry,text" "Name this capture"
xdotool key ctrl+a
xdotool type --delay 20 "Field notes shot"
xdotool key Return
wait_for '[[ $(history label | tail -1) == "Field notes shot" ]]' || fail "Enter in the name field did not rename the capture"

echo "-- Edit opens the studio with the shot and closes the popup"
# ---- Edit opens the studio with the shot and closes the popup ----
click_control "push button" "Edit"
wait_for 'id=$(window_with_role studio) && is_viewable "$id"' || fail "Edit did not open the studio"
wait_for popup_gone || fail "Edit did not close the popup"
studio_id=$(window_with_role studio)
xdotool windowclose "$studio_id" 2>/dev/null || xdotool windowunmap "$studio_id"

echo "-- Discard puts the file in the Trash and the record leaves the library"
# ---- Discard puts the file in the Trash and the record leaves the library ----
open_home
shots_before=$(history file | wc -l)
click_control "$BUTTON" "Display"
click_control "$BUTTON" "Take Screenshot"
wait_for popup_open || fail "the popup did not open for the second shot"
# The store writes its index a moment after the capture: until then the last record is the first shot's.
wait_for '(( $(history file | wc -l) > shots_before ))' || fail "the second shot's record did not reach the library"
discarded=$(history file | tail -1)
click_control "push button" "Discard"
wait_for popup_gone || fail "Discard did not close the popup"
wait_for '[[ -f $XDG_DATA_HOME/Trash/files/$discarded ]]' || fail "$discarded is not in the Trash"
# The store writes its index a moment after the change: wait for the record to leave it.
wait_for '[[ $(history file) != *"$discarded"* ]]' || fail "the discarded shot is still in the library"
[[ -n $(find "$HOME" -name "$discarded" -not -path "*/Trash/*") ]] && fail "the discarded file stayed in the captures folder"

echo "-- Esc closes the popup"
# ---- Esc closes the popup ----
open_home
click_control "$BUTTON" "Take Screenshot"
wait_for popup_open || fail "the popup did not open for the third shot"
tray_id=$(window_with_role tray)
timeout 5 xdotool windowactivate --sync "$tray_id" 2>/dev/null
xdotool key Escape
wait_for popup_gone || fail "Esc did not close the popup"

echo "-- one of two windows with the same title"
# ---- one of two windows with one app name and title: the chosen one is captured ----
# xmessage, like many X programs, states no process id of its own.
xmessage -name twin -title "Twin notes" -geometry 400x200+700+60 "first" &
twin_first=$!
xmessage -name twin -title "Twin notes" -geometry 640x260+700+420 "second" &
other="$other $!"
wait_for '(( $(xdotool search --name "^Twin notes$" 2>/dev/null | wc -l) == 2 ))' || fail "the twin windows did not show"
frame_size() {  # the window's frame as the window manager drew it, WxH
  local frame
  frame=$(xwininfo -children -id "$1" | awk '/Parent window id/ {print $4}')
  xwininfo -id "$frame" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'
}
twin_sizes=" $(for id in $(xdotool search --name "^Twin notes$"); do frame_size "$id"; done | tr '\n' ' ')"
open_home
open_window_chooser
wait_for '[[ $(atspi focused) == "Find a window" ]]' || fail "Space did not open the window chooser"
xdotool type --delay 40 "twin notes"
wait_for '[[ $(atspi dump) == *"Twin notes"* ]]' || fail "the chooser does not list the twin windows"
xdotool key Return
wait_for '[[ $(atspi focused) == Window ]]' || fail "choosing a twin did not return to the Window tile"
count=$(captures | wc -l)
xdotool key Return
wait_for '(( $(captures | wc -l) > count ))' || fail "Enter wrote no picture of the chosen twin window"
twin_shot=$(newest_capture)
[[ -n $twin_shot && $twin_sizes == *" $(identify -format '%wx%h' "$twin_shot") "* ]] \
  || fail "the twin window's shot is $(identify -format '%wx%h' "$twin_shot" 2>&1), not one of$twin_sizes"
wait_for popup_open || fail "the popup did not open after the twin window's shot"
tray_id=$(window_with_role tray)
timeout 5 xdotool windowactivate --sync "$tray_id" 2>/dev/null
xdotool key Escape
wait_for popup_gone || fail "Esc did not close the popup after the twin window's shot"
# One of them stays, so the window memo still finds a window for the captures that follow.
kill "$twin_first" 2>/dev/null

echo "-- the screen shortcut"
# ---- the screen shortcut: the worker captures the display under the pointer ----
count=$(captures | wc -l)
move_pointer 960 540
xdotool key ctrl+alt+super+s
wait_for '(( $(captures | wc -l) > count ))' || fail "the screen shortcut wrote no picture"
wait_for popup_open || fail "the popup did not open after the shortcut"
wait_for '! { id=$(window_with_role worker) && xwininfo -id "$id" >/dev/null 2>&1; }' || fail "a worker window remains"
size=$(identify -format '%wx%h' "$(newest_capture)")
[[ $size == 1920x1080 ]] || fail "the shortcut's picture is $size"
tray_id=$(window_with_role tray)
timeout 5 xdotool windowactivate --sync "$tray_id" 2>/dev/null
xdotool key Escape
wait_for popup_gone || fail "the shortcut's popup did not close"

echo "-- an unreachable captures folder"
# ---- an unreachable captures folder: the failure and "Choose another folder", nothing captured ----
folder=$(dirname "$(newest_capture)")
count=$(captures | wc -l)
records=$(history id | wc -l)
mv "$folder" "$folder.away" && touch "$folder"
open_home
click_control "$BUTTON" "Take Screenshot"
wait_for '[[ $(atspi text) == *"Vestrolux cannot reach $folder. Nothing was captured."* ]]' \
  || fail "no folder failure naming $folder"
wait_for 'atspi center "push button,link" "Choose another folder" >/dev/null' || fail "no 'Choose another folder'"
import -window root "$shots/folder-failure.png"
[[ $(history id | wc -l) == "$records" ]] || fail "a record was added although nothing was captured"
rm -f "$folder" && mv "$folder.away" "$folder"
[[ $(captures | wc -l) == "$count" ]] || fail "a file was written although the folder was unreachable"
click_control "push button,link" "Choose another folder"
wait_for 'id=$(window_with_role settings) && is_viewable "$id"' || fail "'Choose another folder' did not open Settings"

end_program
finish "live capture keys"
