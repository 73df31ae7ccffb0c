# The set-up the overlay live tests share, sourced after x11_session.sh and window_manager.sh with $host
# (the program), $helper (the X window helper) and $test_name set: openbox, xcompmgr unless
# no_compositor=1, a solid window under everything the program opens (green unless $helper_window
# says otherwise, in the helper's words), and the program reading commands from descriptor 7, its
# answers in $home/answers. Ends the test when home does not show. Then offers `call` and the colours
# of pictures and of the screen.
cleanup() {
  exec 7>&- 2>/dev/null
  exec 8>&- 2>/dev/null
  kill -9 ${program:-} 2>/dev/null
  [[ -n ${compositor:-} ]] && kill "$compositor" 2>/dev/null
  [[ -n ${wm_pid:-} ]] && kill "$wm_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
# Each step of the set-up says when it is done, so a run that stalls shows where.
step() { echo "$test_name: $*"; }
start_window_manager "$home" || { fail "openbox did not start"; finish "$test_name"; }
step "openbox manages windows"
if [[ -z ${no_compositor:-} ]]; then
  xcompmgr >/dev/null 2>&1 &
  compositor=$!
  # xcompmgr names the window that holds its compositing-manager selection.
  wait_for 'timeout 5 xwininfo -root -children | grep -q "\"xcompmgr\""' 50 || fail "xcompmgr did not start"
  step "xcompmgr composites"
fi

mkfifo "$home/helper-in"
"$helper" "${helper_window:-Solid|00ff00|300|300|800|500}" <"$home/helper-in" >"$home/helper-ids" &
exec 8>"$home/helper-in"
wait_for '[[ -s $home/helper-ids ]]' || fail "the helper window did not open"
step "the helper's window is open"

mkfifo "$home/in"
# The program must not hold the helper's input open, or the helper would never see it close.
"$host" <"$home/in" >"$home/answers" 2>"$home/program.out" 8>&- &
program=$!
exec 7>"$home/in"
step "the program is reading commands"
wait_for 'id=$(window_with_role home) && is_viewable "$id"' || { fail "the home window did not show"; finish "$test_name"; }
step "home shows"

send() { echo "$*" >&7; }
answers() { grep -c "^[a-z]* $1 " "$home/answers" 2>/dev/null; }
# Sends a command (after an optional "@label" naming the calling window) and waits for its answer
# line, which it prints.
call() {
  local command=$1 before
  [[ $command == @* ]] && command=$2
  before=$(answers "$command")
  send "$@"
  wait_for '(($(answers "$command") > before))' || { echo "no answer to $command"; return 1; }
  grep "^[a-z]* $command " "$home/answers" | tail -1
}
# The colour of one pixel of a picture as rrggbb.
colour_at() { convert "$1" -crop "1x1+$2+$3" +repage -depth 8 -format '%[hex:p{0,0}]' info: | cut -c1-6 | tr A-F a-f; }
screen_at() { import -window root "$home/screen.png" && colour_at "$home/screen.png" "$1" "$2"; }
