# The set-up the live capture tests share, sourced after x11_session.sh and window_manager.sh: a window
# manager and a compositor as desktops have them, the store's index, controls found through AT-SPI, and
# starting the program ($run, $binary; a test defines `abort` for failures it cannot go on from).
shots=$home/shots
mkdir -p "$shots"

start_window_manager "$home" || exit 1
# A compositor, as desktops have: the see-through overlays (a recording's outline) show as such. A test
# of the desktop without one sets no_compositor=1 before sourcing this.
if [[ -z ${no_compositor:-} ]]; then
  xcompmgr >/dev/null 2>&1 &
  compositor=$!
fi
store_index=$XDG_DATA_HOME/com.vestrolux.desktop/store/index.json
# A page that stops answering would hold a query for minutes: each one gets 20 s, and a wait that
# names its own limit (`waittext PATTERN S`, `wait ROLES NAME S`) 10 s beyond it, so that limit is the
# one that decides.
atspi() {
  local limit=20 own=
  case ${1:-} in
    waittext) own=${3:-} ;;
    wait) own=${4:-} ;;
  esac
  [[ $own =~ ^[0-9]+$ ]] && ((own + 10 > limit)) && limit=$((own + 10))
  timeout "$limit" /usr/bin/python3 "$here/atspi.py" "$@"
}
BUTTON="push button,toggle button,radio button"
# Clicks the control with that role and name once AT-SPI shows it in the same place twice running: a
# page still laying out (a line that arrives late pushes the buttons under it down) would otherwise take
# the click somewhere else on a loaded machine.
click_control() {
  local point seen="" role=$1 name=$2
  wait_for 'point=$(atspi center "$role" "$name") && [[ $point == "$seen" ]] || { seen=${point:-}; false; }' ||
    { fail "no control '$name' ($role) that stays in place"; return 1; }
  read -r x y <<<"$point"
  move_pointer "$x" "$y" && xdotool click 1
}

# Puts the pointer at (X, Y) and returns once the X server has it there. xdotool's own --sync waits for
# the pointer to leave the place it was at, so asked for the place it already is at it sits out its
# limit of 15 s: a second press at the same spot (the stage again, the same button twice) waits that long.
move_pointer() {
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell 2>/dev/null)"
  [[ ${X:-} == "$1" && ${Y:-} == "$2" ]] && return 0
  xdotool mousemove --sync "$1" "$2"
}

# Presses Tab until the focused control is named $1 (at most $2 presses, 80 unless told), in one
# process for the walk: each look asks the pages for their focused node alone, where a look per press
# through `atspi focused` walks every showing node.
tab_to() { timeout 300 /usr/bin/python3 "$here/atspi.py" tab "${2:-80}" "$1" >/dev/null 2>&1; }

# Turns the mouse wheel (button 4 up, 5 down) over the dialog of that name until that control shows.
scroll_to() {
  local role=$1 name=$2 button=$3 x y
  read -r x y <<<"$(atspi center dialog "$4")" || return 1
  move_pointer "$x" "$y"
  wait_for 'atspi center "$role" "$name" >/dev/null || { xdotool click "$button"; false; }' 60
}
# "x y width height" of the first showing control with that role and name, asked of the pages by role
# (a dump of every showing node costs a look at each of them).
extents_of() { atspi box "$1" "$2"; }
# Whether that control lies wholly above the dialog's foot (Cancel and Publish). The control is looked at
# first: the foot does not move with the form, so a form still scrolling cannot pass between the looks.
above_foot() {
  local x y w h fx fy
  read -r x y w h <<<"$(extents_of "$1" "$2")"
  [[ -n $h ]] || return 1
  read -r fx fy _ <<<"$(extents_of "push button" Cancel)"
  [[ -n $fy ]] && ((y + h + 4 <= fy))
}
# Turns the wheel over the dialog titled $form_title until that control clears its foot: AT-SPI counts a
# control scrolled under the foot as showing, and a click on it there lands on the foot.
clear_foot() {
  local x y role=$1 name=$2
  read -r x y <<<"$(atspi center dialog "$form_title")" || return 1
  move_pointer "$x" "$y"
  wait_for 'above_foot "$role" "$name" || { xdotool click 5; false; }' 300 || {
    fail "$name stays under the dialog's foot: $(extents_of "$role" "$name"), the foot at $(extents_of "push button" Cancel)"
    return 1
  }
}
# Types the local time that many minutes ahead into the focused date and time field, part by part as a
# person does: each part's digits, then the arrow to the next part, in the order the locale lays the
# parts out on screen (month, day, year, hour, minutes here), in the zone the program reads it in.
type_time_ahead() {
  local parts part digits i keys
  local -A ahead
  read -r 'ahead[month]' 'ahead[day]' 'ahead[year]' 'ahead[hour]' 'ahead[minutes]' \
    <<<"$(date -d "+$1 minutes" '+%m %d %Y %H %M')"
  parts=$(atspi dump | awk -F"'" '$2 == "spin button" && $4 ~ /^(month|day|year|hour|minutes)$/ {
    split($5, at, "[ ,]"); print at[2], $4 }' | sort -n | awk '{print $2}')
  [[ $(sort <<<"$parts" | tr '\n' ' ') == "day hour minutes month year " ]] ||
    { fail "the field's parts are not a 24-hour date and time: $parts"; return 1; }
  for part in $parts; do
    digits=${ahead[$part]} keys=()
    for ((i = 0; i < ${#digits}; i++)); do keys+=("${digits:i:1}"); done
    xdotool key "${keys[@]}" Right
  done
}

# A publish form that asks for a time with "$1" (its question), in the dialog titled "$2": a time 14
# minutes ahead typed into its date and time field is refused with the form's text, Publish stays off,
# and a press on it anyway starts nothing. Then choosing the radio button "$3" ends the refusal. A click
# into the field would open its calendar, which takes the keys, so Tab reaches it from the choice. The
# picture "$4" shows the refusal. Fails (and answers 1) where a step cannot be taken.
refused_too_soon() {
  local ask=$1 title=$2 choice=$3 picture=$4
  atspi waittext "$ask" 20 >/dev/null || fail "a form for later without a time does not ask for one"
  wait_for 'atspi center "spin button" month >/dev/null' 100 || { fail "no time field: $(atspi text | tail -4)"; return 1; }
  xdotool key Tab
  wait_for '[[ $(atspi focused) =~ ^(month|day|year)$ ]]' 100 || { fail "Tab does not reach the field: $(atspi focused)"; return 1; }
  # Minutes are whole, so the time typed is 13 to 14 minutes ahead.
  type_time_ahead 14 || return 1
  atspi waittext "^Schedule at least 15 minutes ahead\.$" 30 >/dev/null ||
    fail "14 minutes ahead is not refused: $(atspi text | grep -v '^$' | tail -3)"
  snap "$picture"
  # The field and the refusal push Publish below the dialog's fold: the wheel brings it up.
  scroll_to "push button" Publish 5 "$title" || { fail "Publish cannot be scrolled to"; return 1; }
  [[ $(atspi states "push button" Publish) == *enabled* ]] && fail "Publish can be pressed for a time 14 minutes ahead"
  click_control "push button" Publish
  # The form has read the press on Publish before the choice, which started nothing.
  scroll_to "radio button" "$choice" 4 "$title" || { fail "the choice $choice cannot be scrolled back to"; return 1; }
  click_control "radio button" "$choice" || { fail "no $choice choice"; return 1; }
  wait_for '! atspi text | grep -E "^Schedule at least 15 minutes ahead\.$" >/dev/null' 100 ||
    fail "choosing $choice leaves the refusal"
}

# Nothing staged and no publish job: the stage folder holds its database alone.
nothing_staged() {
  local stage staged jobs
  stage=$(dirname "$(find "$home" -name publish.sqlite | head -1)")
  staged=$(find "$stage" -type f ! -name 'publish.sqlite*' | head -3)
  [[ -z $staged ]] || fail "a time 14 minutes ahead staged $staged"
  jobs=$(sqlite3 "$stage/publish.sqlite" "select count(*) from jobs" 2>/dev/null)
  [[ $jobs == 0 ]] || fail "a time 14 minutes ahead made ${jobs:-an unreadable number of} jobs"
}

# The program started on the studio for the recording "$1" ($host with the product's pages), with home put
# away so that it covers nothing of the studio: sets $program and $studio_id.
open_studio_on() {
  VX_LIVE_PRODUCT_PAGES=1 VX_LIVE_STUDIO_QUERY="id=$1" "$host" >>"$home/program.out" 2>&1 &
  program=$!
  wait_for 'studio_id=$(window_with_role studio) && is_viewable "$studio_id"' 600 || abort "no studio window for $1"
  if wait_for 'home_id=$(window_with_role home) && is_viewable "$home_id"' 100; then
    timeout 5 xdotool windowminimize "$home_id" 2>/dev/null
    timeout 5 xdotool windowmove "$home_id" 1910 1070 2>/dev/null
  fi
  timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
}

# open_dialog SIZE_LINE: the studio's Export dialog, asked for again until its size line shows.
open_dialog() {
  for _ in 1 2 3; do
    click_control "push button" Export || abort "no Export button: $(atspi text | tail -5)"
    timeout 70 /usr/bin/python3 "$here/atspi.py" waittext "$1" 60 >/dev/null && return 0
  done
  abort "no size line '$1': $(atspi text | tail -12)"
}

# Facts of the stored edits of $1, by a Python expression over `edits`.
edits_say() {
  local answer
  answer=$("$vx_cmd" edits_get "{\"kind\":\"recording\",\"ids\":[\"$1\"]}" 2>>"$home/program.out") || return 1
  python3 - "$answer" "$1" "$2" <<'PY'
import json, sys
text = sys.argv[1]
found = json.loads(text[text.index("{"):]).get(sys.argv[2])
edits = found["edits"] if found else {}
print(eval(sys.argv[3], {"edits": edits}))
PY
}

# The stored value at a dotted path of keys ("vestrolux_capture_prefs.copyAfterCapture"), as JSON.
stored() { python3 - "$store_index" "$1" <<'PY'
import json, sys
value = json.load(open(sys.argv[1])).get("inline", {})
for part in sys.argv[2].split("."):
    value = value.get(part) if isinstance(value, dict) else None
print(json.dumps(value))
PY
}
# A picture of the whole screen in the test's output folder $out.
snap() { import -window root "$out/$1.png"; }
start_program() {
  bash "$run" "$binary" >>"$home/program.out" 2>&1 &
  program=$!
  wait_for 'id=$(window_with_role home) && is_viewable "$id"' || abort "no visible home window"
  home_id=$(window_with_role home)
}
# A second start hands over to the running program, which shows home again.
show_home() {
  is_viewable "${home_id:-0}" 2>/dev/null && return 0
  bash "$run" "$binary" >>"$home/program.out" 2>&1
  wait_for 'id=$(window_with_role home) && is_viewable "$id"' || abort "home did not show again"
  home_id=$(window_with_role home)
}
# The X window with exactly that title.
window_named() { xdotool search --name "^$1\$" 2>/dev/null | head -1; }
