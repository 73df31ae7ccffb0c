#!/usr/bin/env bash
# Sourced by display tests (after x11_session.sh, for wait_for and fail): choose_in_dialog TITLE PATH
# types PATH (if any) into the GTK file chooser titled TITLE and accepts it, as a person at the keyboard.
choose_in_dialog() {
  local dialog
  wait_for "dialog=\$(xdotool search --name '^$1\$' 2>/dev/null | head -1) && [[ -n \$dialog ]]" ||
    { fail "the dialog \"$1\" did not show"; return; }
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
  if [[ -n $2 ]]; then
    xdotool windowfocus --sync "$dialog" key ctrl+l >/dev/null 2>&1
    xdotool type --delay 5 "$2"
  fi
  # The location entry's completion may take the first Return; the dialog closes on a later one.
  dialog_gone() { ! xdotool search --name "^$1\$" >/dev/null 2>&1; }
  # A busy machine can take seconds to act on one: each gets 5 s before the next.
  for _ in $(seq 12); do
    xdotool windowfocus --sync "$dialog" key Return >/dev/null 2>&1
    wait_for "dialog_gone '$1'" 50 && return
  done
  fail "the dialog \"$1\" stayed open"
}
