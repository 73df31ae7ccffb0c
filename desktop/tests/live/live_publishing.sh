#!/usr/bin/env bash
# Settings → Publishing in the real program, driven as a person would: the platform boxes without an
# app, the credentials form refusing a value that is no client ID, and the connected accounts; in the
# light theme and the dark one. Pictures are kept in the output folder for review by eye.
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
abort() { fail "$*"; finish "live publishing"; }

seed() {
  mkdir -p "$(dirname "$store_index")"
  cat >"$store_index" <<JSON
{"inline":{"vestrolux_settings_section":"publishing","vestrolux_theme":"$1",
"vestrolux_publish_accounts":[{"id":"facebook:1234567","target":"facebook","externalId":"1234567","name":"Harbour Bakery","avatarUrl":null,"scopes":["pages_show_list"],"connectedAt":1765000000000}]},"spilled":{}}
JSON
}
open_publishing() {
  show_home
  xdotool windowactivate --sync "$home_id" 2>/dev/null
  xdotool key ctrl+comma
  wait_for 'id=$(window_with_role settings) && is_viewable "$id"' || abort "Ctrl+, did not open Settings"
  settings_id=$(window_with_role settings)
  xdotool windowactivate --sync "$settings_id" 2>/dev/null
  wait_for 'atspi center "push button" "Set up YouTube" >/dev/null' || abort "no Set up YouTube button"
}

seed light
start_program
open_publishing
dump=$(atspi text 2>/dev/null)
[[ $dump == *"Not set up yet. It takes your own app, made once in about 10 minutes."* ]] || fail "no not-set-up line"
[[ $dump == *"Harbour Bakery"* ]] || fail "the stored Page is not listed"
snap publishing-light

click_control "push button" "Set up YouTube"
wait_for 'atspi center "push button" "Save" >/dev/null' || abort "no credentials form"
snap publishing-form-light
click_control "entry,text" "Client ID"
xdotool type --delay 20 "not a client id"
atspi waittext "^not a client id$" 20 >/dev/null || fail "typing did not reach the Client ID field"
click_control "push button" "Save"
atspi waittext "look like a client ID" 30 >/dev/null || fail "a wrong client ID was not refused"
snap publishing-refused-light
[[ $(stored vestrolux_publish_secrets) == null ]] || fail "a refused form stored something"
end_program

seed dark
start_program
open_publishing
click_control "push button" "Set up YouTube"
wait_for 'atspi center "push button" "Save" >/dev/null' || abort "no credentials form in the dark theme"
snap publishing-form-dark
end_program
finish "live publishing"
