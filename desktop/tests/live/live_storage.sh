#!/usr/bin/env bash
# Where captures are kept, in the real program: Settings' Advanced section picks a new folder in the GTK
# folder dialog, moves the captures there with every other file kept beside them, new captures follow the
# choice after a restart, and Clear library puts the files in the desktop's Trash. Pictures of each step
# are kept in the output folder for review by eye. The move's progress line is checked by the page's
# tests: renaming even 15,000 files takes the core less time than one look through the accessibility
# tree, so a live check of it could only be left to chance.
set -uo pipefail
run=$1
binary=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} 2>/dev/null; rm -rf "$home"' EXIT
rm -rf "$out" && mkdir -p "$out"
source "$here/capture_session.sh"
# The system's Python for the small scripts here: it starts at once, where a version manager's shim on
# the PATH takes a quarter of a second a call, and the store is read many times over.
python3() { /usr/bin/python3 "$@"; }

# A failure the later steps cannot go on from ends the test at once, with what the screen and the
# pages showed then: a run on a loaded machine that ends here can be read afterwards.
abort() {
  fail "$*"
  snap "failed-$(date +%s)"
  echo "--- active window: $(xdotool getactivewindow getwindowname 2>/dev/null)"
  echo "--- the pages' text"; atspi text 2>&1 | tail -40
  finish "live storage"
}
TAB="page tab,tab"
own=$XDG_DATA_HOME/com.vestrolux.desktop/media
chosen=$home/elsewhere
trash=$XDG_DATA_HOME/Trash/files
mkdir -p "$chosen"
shots_in() { find "$1" -maxdepth 1 -name 'shot-*.png' -printf '%f\n' 2>/dev/null | sort; }
# The files the screenshot history names, one a line.
history_files() { python3 - "$store_index" <<'PY'
import json, sys
for record in json.load(open(sys.argv[1])).get("inline", {}).get("vestrolux_history", []):
    print(record.get("file", ""))
PY
}
# A screenshot of the display from home; waits for its file in folder $1 and closes the popup.
take_shot() {
  local before folder=$1
  before=$(shots_in "$folder" | wc -l)
  show_home
  xdotool windowactivate --sync "$home_id" 2>/dev/null
  click_control "$BUTTON" "Display"
  click_control "$BUTTON" "Take Screenshot"
  wait_for '(( $(shots_in "$folder" | wc -l) > before ))' || { snap no-screenshot; fail "no screenshot in $folder"; return 1; }
  wait_for 'id=$(window_with_role tray) && is_viewable "$id"' || return 0
  local tray_id
  tray_id=$(window_with_role tray)
  click_control "push button" "Close"
  wait_for '! is_viewable "$tray_id" 2>/dev/null' || fail "the outcome popup did not close"
}
open_advanced() {
  show_home
  xdotool windowactivate --sync "$home_id" 2>/dev/null
  xdotool key ctrl+comma
  wait_for 'id=$(window_with_role settings) && is_viewable "$id"' || abort "Ctrl+, did not open Settings"
  settings_id=$(window_with_role settings)
  xdotool windowactivate --sync "$settings_id" 2>/dev/null
  click_control "$TAB" "Advanced"
  wait_for '[[ $(atspi dump) == *"'"'heading' 'Advanced'"'"* ]]' || abort "the Advanced section did not show"
}

start_program

# ---- two screenshots in the program's own folder, and other files a person keeps beside them ----
take_shot "$own"
take_shot "$own"
wait_for '(( $(history_files | grep -c .) == 2 ))' || fail "the history does not list the two screenshots"
first_shots=$(shots_in "$own")
# Other files kept beside the captures go along with them.
fillers=15000
(cd "$own" && seq -w 1 "$fillers" | sed 's/.*/note-&.txt/' | xargs touch)

# ---- the models row: without a models service there is no row and no failure line ----
open_advanced
wait_for '[[ $(atspi text) == *"$own"* ]]' 120 || fail "Advanced does not show the own folder $own"
[[ $(atspi dump) == *"Downloaded models"* ]] && fail "a Downloaded models row shows without a models service"
[[ $(atspi dump) == *"'alert'"* ]] && fail "a failure line shows in Advanced: $(atspi dump | grep "'alert'")"
snap advanced-own-folder

# ---- Choose folder…: the GTK folder dialog, driven with its location field ----
click_control "push button" "Choose folder…"
wait_for 'picker=$(window_named "Choose where captures are kept") && [[ -n $picker ]]' \
  || abort "Choose folder… did not open the dialog \"Choose where captures are kept\""
xdotool windowactivate --sync "$picker" 2>/dev/null
snap folder-dialog
# From Home (GTK's Recent list ignores Enter in the location field): Ctrl+L, the folder, Enter.
click_control "label" "Home"
xdotool key --clearmodifiers ctrl+l
xdotool type --delay 5 "$chosen/"
xdotool key Return
wait_for 'question=$(window_named "Move your captures\?") && [[ -n $question ]]' 300 \
  || abort "no \"Move your captures?\" after choosing $chosen"
wait_for '[[ $(stored vestrolux_capture_folder) == "\"$chosen\"" ]]' || fail "the chosen folder was not stored"
snap move-question

# ---- Move: every file goes, the library follows ----
click_control "push button" "Move"
wait_for '(( $(shots_in "$chosen" | wc -l) == 2 ))' || fail "the screenshots did not land in $chosen"
wait_for '[[ -z $(ls "$own" | grep -E "^(shot-|note-)") ]]' || fail "files are left in the old folder"
(( $(find "$chosen" -maxdepth 1 -name 'note-*.txt' | wc -l) == fillers )) || fail "not every file was moved"
[[ $(shots_in "$chosen") == "$first_shots" ]] || fail "the moved screenshots are not the ones taken"
# They stay in the library: the history still names each of them, and each is in the new folder.
for file in $(history_files); do
  [[ -f $chosen/$file ]] || fail "the library's $file is not in $chosen"
done
(( $(history_files | grep -c .) == 2 )) || fail "the history lost screenshots in the move"
wait_for '[[ $(atspi dump) == *"Using your own folder"* ]]' 120 || fail "Advanced does not say a folder of your own is used"
snap advanced-after-move

# ---- a restart keeps the folder: a new capture goes there ----
xdotool key Escape
kill -TERM "$program"
wait "$program" || fail "SIGTERM did not end the program with 0"
start_program
take_shot "$chosen"
[[ -z $(shots_in "$own") ]] || fail "a screenshot after the restart went to the old folder"
wait_for '(( $(history_files | grep -c .) == 3 ))' || fail "the history does not list the third screenshot"

# ---- Clear library: Everything moves to the Trash ----
open_advanced
# The section settles once it has read where captures are kept; Clear… sits below that line.
wait_for '[[ $(atspi dump) == *"Using your own folder"* ]]' 120 || fail "Advanced does not say a folder of your own is used"
# The click goes to whatever window lies at the button's place: Settings is brought up first.
xdotool windowactivate --sync "$settings_id" 2>/dev/null
click_control "push button" "Clear…"
wait_for '[[ $(atspi dump) == *"'"'heading' 'Clear library'"'"* ]]' 120 || abort "Clear… did not open its dialog"
click_control "radio button" "Everything"
wait_for 'atspi center "push button" "Move 3 captures to the Trash" >/dev/null' 120 \
  || fail "the dialog does not offer \"Move 3 captures to the Trash\""
snap clear-library
cleared=$(shots_in "$chosen")
click_control "push button" "Move 3 captures to the Trash"
wait_for '[[ -z $(shots_in "$chosen") ]]' || fail "screenshots are left in $chosen"
for file in $cleared; do
  [[ -f $trash/$file ]] || fail "$file is not in the Trash ($trash)"
  [[ -f $XDG_DATA_HOME/Trash/info/$file.trashinfo ]] || fail "$file has no Trash record to put it back"
done
wait_for '[[ $(atspi text) == *"Moved 3 captures to the Trash."* ]]' 120 || fail "the row does not say what was moved"
wait_for '(( $(history_files | grep -c .) == 0 ))' || fail "the history still lists cleared screenshots"
snap advanced-after-clear

# ---- A page whose web process crashes comes back and answers clicks ----
loads=$(grep -c 'page loaded: settings' "$home/program.out")
# Every web process under this test's program (the pages share no process with other tests' programs).
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}
crashed=0
for pid in $(descendants "$program"); do
  grep -qa WebKitWebProcess "/proc/$pid/cmdline" 2>/dev/null && kill -KILL "$pid" && ((crashed += 1))
done
((crashed > 0)) || fail "no web process of the program to crash"
wait_for '(( $(grep -c "page loaded: settings" "$home/program.out") > loads ))' 300 ||
  fail "Settings was not loaded again after its web process crashed: $(grep 'shell:' "$home/program.out" | tail -3)"
xdotool windowactivate --sync "$settings_id" 2>/dev/null
click_control "$TAB" "Advanced"
wait_for '[[ $(atspi dump) == *"'"'heading' 'Advanced'"'"* ]]' 120 || fail "the reloaded Settings does not answer a click"
snap after-crash

xdotool key Escape
kill -TERM "$program"
wait "$program" || fail "SIGTERM did not end the program with 0"
finish "live storage"
