#!/usr/bin/env bash
# The settings window in the real program, driven like a person would: keys and clicks through
# AT-SPI and xdotool. Settings made here survive a restart and change what the program does; a
# shortcut recorded here takes screenshots. Pictures of every section are kept in the output folder
# for review by eye.
set -uo pipefail
run=$1
binary=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${clip_pid:-} ${compositor:-} 2>/dev/null; rm -rf "$home"' EXIT
rm -rf "$out" && mkdir -p "$out"
# The desktop without a compositing manager: the brightness checks read each window's own pixels.
no_compositor=1
source "$here/capture_session.sh"
# The system's Python for the small scripts here: it starts at once, where a version manager's shim on
# the PATH takes a quarter of a second a call, and the store is read many times over.
python3() { /usr/bin/python3 "$@"; }

# A failure the later steps cannot go on from ends the test at once.
abort() { fail "$*"; finish "live settings"; }
RADIO="radio button,toggle button,push button"
SWITCH="toggle button,check box,switch,push button"
TAB="page tab,tab"

has_state() { [[ " $(atspi states "$1" "$2" 2>/dev/null) " == *" $3 "* ]]; }
# A switch reads on as checked (or pressed, as some toolkits name a toggle's state).
is_on() { has_state "$SWITCH" "$1" checked || has_state "$SWITCH" "$1" pressed; }
# Each look asks the pages for the one node it wants (the focused one, the headings), not for every
# showing node.
focused_is() { [[ $(atspi focus 2>/dev/null) == "$1" ]]; }
shown_section() { atspi box heading "$1" >/dev/null 2>&1; }
captures() { find "$HOME" -name 'shot-*.png' -not -path "$out/*" 2>/dev/null | sort; }
# Mean brightness of a window, 0 (black) to 1 (white). The grab goes over as plain PPM: a PNG would be
# deflated only to be read back at once.
brightness() { import -window "$1" ppm:- 2>/dev/null | convert - -colorspace gray -format '%[fx:mean]' info: 2>/dev/null; }
# The outcome popup's own Close: home, showing beside it, has a Close of its own that comes first.
close_popup() { ATSPI_WINDOW="Vestrolux Panel" click_control "push button" Close; }
open_settings() {
  show_home
  xdotool windowactivate --sync "$home_id" 2>/dev/null
  xdotool key ctrl+comma
  wait_for 'id=$(window_with_role settings) && is_viewable "$id"' || abort "Ctrl+, did not open Settings"
  settings_id=$(window_with_role settings)
  xdotool windowactivate --sync "$settings_id" 2>/dev/null
}

# A cloud job waiting for an account, as the studio leaves one: Settings' Cloud section shows its banner.
mkdir -p "$(dirname "$store_index")"
printf '{"inline":{"vestrolux_cloud_connect_request":{"id":"req-1","at":%s,"verb":"share","name":"Demo.mp4"}},"spilled":{}}' \
  "$(date +%s%3N)" >"$store_index"
start_program
# Viewable comes before the first paint: on a loaded machine the window is still black for a while.
wait_for 'light=$(brightness "$home_id") && python3 -c "import sys; sys.exit(0 if $light > 0.35 else 1)"' 300 ||
  fail "home does not show its light theme at the start (brightness ${light:-?})"

# ---- Ctrl+, from home; arrow keys to Capture; Tab to the switch and Space turns it off ----
open_settings
wait_for 'shown_section General' 120 || fail "Settings did not open on General"
xdotool key Tab
wait_for 'focused_is General' 120 || abort "Tab did not reach the section list: $(atspi focused)"
xdotool key Down
wait_for 'shown_section Capture && focused_is Capture' 120 || fail "Down did not move to Capture"
xdotool key Tab Tab
wait_for 'focused_is "Copy to clipboard after capture"' 120 || fail "Tab did not reach the clipboard switch"
xdotool key space
wait_for '[[ $(stored vestrolux_capture_prefs.copyAfterCapture) == false ]]' || fail "the clipboard switch was not stored off"
is_on "Copy to clipboard after capture" && fail "the clipboard switch still reads on"
snap settings-capture

# ---- Home and End move through the list; the section is stored ----
xdotool key shift+Tab shift+Tab
wait_for 'focused_is Capture' 120 || fail "Shift+Tab did not return to the section list"
xdotool key End
wait_for 'shown_section About && focused_is About' 120 || fail "End did not move to About"
xdotool key Home
wait_for 'shown_section General && focused_is General' 120 || fail "Home did not move to General"

# ---- choose Dark: the settings and home windows turn dark at once ----
click_control "$RADIO" "Dark"
wait_for '[[ $(stored vestrolux_theme) == \"dark\" ]]' || fail "Dark was not stored"
xdotool windowactivate --sync "$home_id" 2>/dev/null
wait_for 'dark=$(brightness "$home_id") && python3 -c "import sys; sys.exit(0 if $dark < 0.35 < $light else 1)"' \
  || fail "home did not turn dark (brightness ${light:-?} → ${dark:-?})"

# ---- pictures of every section ----
xdotool windowactivate --sync "$settings_id" 2>/dev/null
for section in General Capture Recording Shortcuts Cloud Publishing "AI Assistants" Advanced About; do
  click_control "$TAB" "$section"
  wait_for "shown_section '$section'" 120 || fail "the $section section did not show"
  snap "settings-$(tr ' A-Z' '-a-z' <<<"$section")"
  if [[ $section == Cloud ]]; then
    banner() { local shown; shown=$(atspi text; atspi dump); [[ $shown == *"Demo.mp4"* && $shown == *"It starts by itself once a cloud is connected."* ]]; }
    wait_for banner 60 || fail "the Cloud section shows no banner for the waiting job: $(atspi text)"
  fi
done

# ---- Capture again, so the restart must open there ----
click_control "$TAB" "Capture"
wait_for '[[ $(stored vestrolux_settings_section) == \"capture\" ]]' || fail "the section was not stored"

# ---- another window writes the section: the open Settings follows ----
xdotool windowactivate --sync "$home_id" 2>/dev/null
click_control "$BUTTON" "AI Assistants"
wait_for 'shown_section "AI Assistants"' 120 || fail "Settings did not follow the section home wrote"
xdotool windowactivate --sync "$settings_id" 2>/dev/null
click_control "$TAB" "Capture"
wait_for 'shown_section Capture' 120 || fail "Capture did not show again"

# ---- Esc closes Settings ----
xdotool windowactivate --sync "$settings_id" 2>/dev/null
xdotool key Escape
wait_for '! is_viewable "$settings_id" 2>/dev/null' || fail "Esc did not close Settings"

# ---- a new start: Settings opens on Capture with the switch off and Dark ----
kill -TERM "$program"
wait "$program" || fail "SIGTERM did not end the program with 0"
start_program
xdotool windowactivate --sync "$home_id" 2>/dev/null
wait_for 'b=$(brightness "$home_id") && python3 -c "import sys; sys.exit(0 if $b < 0.35 else 1)"' \
  || fail "home is not dark after the restart"
open_settings
wait_for 'shown_section Capture' 120 || fail "Settings did not open on Capture after the restart"
wait_for 'atspi states "$SWITCH" "Copy to clipboard after capture" >/dev/null' 120 || fail "no clipboard switch after the restart"
is_on "Copy to clipboard after capture" && fail "the clipboard switch is on after the restart"
snap settings-after-restart
xdotool key Escape
wait_for '! is_viewable "$settings_id" 2>/dev/null' || fail "Esc did not close Settings"

# ---- a screenshot leaves the clipboard alone ----
printf 'kept text' | xclip -selection clipboard -loops 0 &
clip_pid=$!
wait_for '[[ $(xclip -selection clipboard -o 2>/dev/null) == "kept text" ]]' || fail "the clipboard text was not set"
show_home
xdotool windowactivate --sync "$home_id" 2>/dev/null
click_control "$BUTTON" "Display"
click_control "$BUTTON" "Take Screenshot"
wait_for '[[ -n $(captures) ]]' || fail "no screenshot was written"
wait_for 'id=$(window_with_role tray) && is_viewable "$id"' || fail "the outcome popup did not open"
[[ $(xclip -selection clipboard -o 2>/dev/null) == "kept text" ]] || fail "the screenshot replaced the clipboard"
[[ $(xclip -selection clipboard -t TARGETS -o 2>/dev/null) == *image/png* ]] && fail "the clipboard offers a picture"
kill "$clip_pid" 2>/dev/null
tray_id=$(window_with_role tray)
close_popup
wait_for '! is_viewable "$tray_id" 2>/dev/null' || fail "the popup did not close"

# ---- shortcuts: record Ctrl+Shift+S for Capture a Screen; the keys take a screenshot ----
field_reads() { atspi center "$BUTTON" "$1" >/dev/null 2>&1; }
open_settings
click_control "$TAB" "Shortcuts"
wait_for 'shown_section Shortcuts' 120 || fail "the Shortcuts section did not show"
# Ctrl+Shift+S is Auto-Scroll's by default: turn that off first.
click_control "$BUTTON" "Auto-Scroll: Ctrl+Shift+S"
wait_for 'field_reads "Auto-Scroll: Type shortcut…"' 120 || fail "the Auto-Scroll field does not read Type shortcut…"
xdotool key Delete
wait_for 'field_reads "Auto-Scroll: None"' 120 || fail "Delete did not turn Auto-Scroll off"
click_control "$BUTTON" "Capture a Screen: Win+Ctrl+Alt+S"
wait_for 'field_reads "Capture a Screen: Type shortcut…"' 120 || fail "the field does not read Type shortcut…"
xdotool key ctrl+shift+s
wait_for 'field_reads "Capture a Screen: Ctrl+Shift+S"' 120 || fail "Ctrl+Shift+S was not set"
xdotool key Escape
wait_for '! is_viewable "$settings_id" 2>/dev/null' || fail "Esc did not close Settings"
before=$(captures | wc -l)
xdotool key ctrl+shift+s
wait_for '(( $(captures | wc -l) > before ))' || fail "Ctrl+Shift+S took no screenshot"
wait_for 'id=$(window_with_role tray) && is_viewable "$id"' && {
  tray_id=$(window_with_role tray)
  close_popup
  wait_for '! is_viewable "$tray_id" 2>/dev/null' || fail "the popup did not close after the shortcut's screenshot"
}

# ---- Delete on the focused field turns the shortcut off; Restore Defaults brings every default back ----
open_settings
wait_for 'shown_section Shortcuts' 120 || fail "Settings did not open on Shortcuts again"
click_control "$BUTTON" "Capture a Screen: Ctrl+Shift+S"
wait_for 'field_reads "Capture a Screen: Type shortcut…"' 120 || fail "the field does not read Type shortcut… again"
wait_for 'focused_is "Capture a Screen: Type shortcut…"' 120 || fail "the field recording a shortcut has no focus"
xdotool key Delete
wait_for 'field_reads "Capture a Screen: None"' 120 || fail "Delete did not turn Capture a Screen off"
snap settings-shortcuts-off
# The footer is below the fold: the wheel over the section scrolls down to it, as a person would.
eval "$(xdotool getwindowgeometry --shell "$settings_id")"
move_pointer $((X + WIDTH * 7 / 10)) $((Y + HEIGHT / 2))
for _ in $(seq 12); do
  atspi center "$BUTTON" "Restore Defaults" >/dev/null 2>&1 && break
  xdotool click --repeat 5 5
done
click_control "$BUTTON" "Restore Defaults"
wait_for 'field_reads "Auto-Scroll: Ctrl+Shift+S"' 120 || fail "Restore Defaults did not bring Auto-Scroll back"
wait_for '! has_state "$BUTTON" "Restore Defaults" enabled' 120 || fail "Restore Defaults stays enabled with every default back"
snap settings-shortcuts-restored
for _ in $(seq 12); do
  field_reads "Capture a Screen: Win+Ctrl+Alt+S" && break
  xdotool click --repeat 5 4
done
field_reads "Capture a Screen: Win+Ctrl+Alt+S" || fail "Restore Defaults did not bring Capture a Screen back"
xdotool key Escape
wait_for '! is_viewable "$settings_id" 2>/dev/null' || fail "Esc did not close Settings"

# ---- About: home's version link opens it; it names the program and its version; Esc closes it ----
version=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["version"])' "$here/../../../identity.json")
show_home
xdotool windowactivate --sync "$home_id" 2>/dev/null
click_control "$BUTTON" "v$version"
wait_for 'id=$(window_with_role about) && is_viewable "$id"' || fail "the version link did not open About"
about_id=$(window_with_role about)
xdotool windowactivate --sync "$about_id" 2>/dev/null
about_shows() { local shown; shown=$(atspi within "About Vestrolux" 2>/dev/null)
  [[ $shown == *"'heading' 'Vestrolux'"* && $shown == *"'Version $version'"* ]]; }
wait_for about_shows 120 || fail "About does not show Vestrolux and Version $version: $(atspi within "About Vestrolux")"
snap about
xdotool key Escape
wait_for '! is_viewable "$about_id" 2>/dev/null' || fail "Esc did not close About"

kill -TERM "$program"
wait "$program" || fail "SIGTERM did not end the program with 0"
finish "live settings"
