#!/usr/bin/env bash
# The export dialog's destinations in the real studio, as a person uses them: with a YouTube channel, a
# Facebook Page and a channel that needs reconnecting stored, Export offers "Save to file" and the
# "Publish to" menu grouped by platform, the stale channel says "Reconnect needed", choosing the channel
# opens its publish form with the first check it fails, and choosing the Page turns a WebM choice into
# MP4; the Page's post typed for 14 minutes ahead is refused and stages nothing. Pictures are kept in the output folder for review by eye.
#   live_publish_dialog.sh HOST OUT
set -uo pipefail
host=$(realpath "$1")
out_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "live publish dialog"; }
no_compositor=1
source "$here/capture_session.sh"
rm -rf "$out_dir" && mkdir -p "$out_dir"
out=$out_dir
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
mkdir -p "$media" "$(dirname "$store_index")"

bash "$here/counter_video.sh" "$media/rec-pub.mp4" 2 640x360 30 || abort "no fixture"
cat >"$store_index" <<'JSON'
{"inline":{"vestrolux_export_prefs":{"format":"webm","quality":"high","height":0},
"vestrolux_publish_accounts":[
{"id":"youtube:UC1","target":"youtube","externalId":"UC1","name":"Harbour Films","avatarUrl":null,"scopes":[],"connectedAt":1765000000000},
{"id":"youtube:UC2","target":"youtube","externalId":"UC2","name":"Old Channel","avatarUrl":null,"scopes":[],"connectedAt":1765000100000,"needsReconnect":true},
{"id":"facebook:1234567","target":"facebook","externalId":"1234567","name":"Harbour Bakery","avatarUrl":null,"scopes":["pages_show_list"],"connectedAt":1765000200000}]},
"spilled":{}}
JSON

VX_LIVE_PRODUCT_PAGES=1 VX_LIVE_STUDIO_QUERY="id=rec-pub" "$host" >>"$home/program.out" 2>&1 &
program=$!
wait_for 'studio_id=$(window_with_role studio) && is_viewable "$studio_id"' 600 || abort "no studio window"
if wait_for 'home_id=$(window_with_role home) && is_viewable "$home_id"' 100; then
  timeout 5 xdotool windowminimize "$home_id" 2>/dev/null
fi
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null

# On a busy machine a click can land before the page listens: the dialog is asked for again.
opened=
for _ in 1 2 3; do
  click_control "push button" Export || abort "no Export button: $(atspi text | tail -5)"
  if wait_for 'atspi center "$BUTTON" "Publish to: Pick an account" >/dev/null' 200; then
    opened=1
    break
  fi
done
[[ -n $opened ]] || abort "no Publish to menu: $(atspi text | tail -12)"
snap dialog

click_control "$BUTTON" "Publish to: Pick an account"
wait_for 'atspi center "menu item" "Harbour Films" >/dev/null' || abort "the menu does not list the channel"
[[ $(atspi states "menu item" "Old Channel (Reconnect needed)") == *enabled* ]] &&
  fail "the channel that needs reconnecting can be chosen, or does not say why"
atspi center "menu item" "Manage accounts…" >/dev/null || fail "the menu does not end with Manage accounts…"
snap menu

click_control "menu item" "Harbour Films"
atspi waittext "^YouTube · Harbour Films$" 20 >/dev/null || abort "no publish form for the channel: $(atspi text | tail -8)"
atspi waittext "^Say whether it's made for kids\.$" 20 >/dev/null || fail "the form does not ask for the audience first"
# Any showing Export WebM, scrolled into view or not (a look that finds none looks no further).
atspi box "push button" "Export WebM" >/dev/null && fail "the export's own button stays beside the form's Publish"
snap youtube-form

click_control "$BUTTON" "Publish to: Harbour Films"
click_control "menu item" "Harbour Bakery"
atspi waittext "^Facebook · Harbour Bakery$" 20 >/dev/null || abort "no publish form for the Page"
wait_for '[[ $(stored vestrolux_export_prefs.format) == "\"mp4\"" ]]' 100 ||
  fail "choosing the Page did not switch WebM to MP4: $(stored vestrolux_export_prefs.format)"
snap facebook-form

# The Page's post held until later, typed 14 minutes ahead part by part, is refused with the form's
# text and Publish stays off; pressing it stages nothing.
click_control "entry,text" "Title" || abort "no Title field on the Page's form"
xdotool key ctrl+a && xdotool type --delay 20 "Bakery news"
# The field itself is read, asked for by its role: a look through every showing node's text can take
# longer than the wait on a loaded machine.
wait_for '[[ $(atspi textof "entry,text" Title) == "Bakery news" ]]' 200 ||
  fail "typing did not reach the Page's Title field: $(atspi textof "entry,text" Title)"
click_control "radio button" Later || abort "no Later choice"
refused_too_soon "^Choose when to post it\.$" "Publish to Harbour Bakery" Now facebook-too-soon ||
  abort "the time could not be tried"
nothing_staged
end_program
finish "live publish dialog"
