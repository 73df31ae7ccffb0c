#!/usr/bin/env bash
# Publishing from the real studio to the YouTube stand-in, as a person does it: with a channel and its
# app seeded, Export → Publish to → the channel, a title and the audience; a schedule typed 14 minutes
# ahead is refused and sends and stages nothing; then Private, Publish. The video is
# rendered and staged, the engine signs in with the stored refresh token and uploads it; the stand-in
# must receive the request the form built, byte for byte, and the rendered file, and the job must end
# done in publish.sqlite, and the editor's Uploads ring then lists it as on YouTube. A second publish,
# held mid-upload by the stand-in, shows "Uploading {p}%" and leaves the list when cancelled. Pictures are kept in the output folder for review by eye.
#   live_publish_youtube.sh HOST FAKE_YOUTUBE OUT
set -uo pipefail
host=$(realpath "$1")
fake_youtube=$2
out_dir=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; kill -TERM ${fake_pid:-} 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "live publish youtube"; }
no_compositor=1
source "$here/capture_session.sh"
rm -rf "$out_dir" && mkdir -p "$out_dir"
out=$out_dir
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
mkdir -p "$media" "$(dirname "$store_index")"

fake=$home/youtube
"$fake_youtube" "$fake" >"$home/fake_youtube.out" 2>&1 &
fake_pid=$!
wait_for '[[ -s $fake/origin ]]' || abort "the YouTube stand-in did not start"
origin=$(cat "$fake/origin")
state() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$fake/state.json" 2>/dev/null; }

bash "$here/counter_video.sh" "$media/rec-pub.mp4" 2 640x360 30 || abort "no fixture"
cat >"$store_index" <<'JSON'
{"inline":{"vestrolux_export_prefs":{"format":"mp4","quality":"high","height":0},
"vestrolux_publish_accounts":[
{"id":"youtube:UC1","target":"youtube","externalId":"UC1","name":"Harbour Films","avatarUrl":null,"scopes":[],"connectedAt":1765000000000}],
"vestrolux_publish_secrets":{"credentials":{"youtube":{"clientId":"live-test.apps.googleusercontent.com","clientSecret":"live-client-secret"}},
"refresh":{"youtube:UC1":"live-refresh-token"}}},
"spilled":{}}
JSON

VX_TEST_PUBLISH_YOUTUBE_API=$origin VX_TEST_PUBLISH_TOKEN_URL=$origin/token VX_TEST_PUBLISH_CA_FILE=$fake/cert.pem \
  VX_TEST_PUBLISH_POLL_UNIT_MS=20 VX_TEST_PUBLISH_RETRY_BASE_MS=50 VX_TEST_PUBLISH_CHUNK_SIZE=65536 \
  VX_LIVE_PRODUCT_PAGES=1 VX_LIVE_STUDIO_QUERY="id=rec-pub" "$host" >>"$home/program.out" 2>&1 &
program=$!
wait_for 'studio_id=$(window_with_role studio) && is_viewable "$studio_id"' 600 || abort "no studio window"
if wait_for 'home_id=$(window_with_role home) && is_viewable "$home_id"' 100; then
  timeout 5 xdotool windowminimize "$home_id" 2>/dev/null
fi
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null

opened=
for _ in 1 2 3; do
  click_control "push button" Export || abort "no Export button: $(atspi text | tail -5)"
  if wait_for 'atspi center "$BUTTON" "Publish to: Choose a channel" >/dev/null' 200; then
    opened=1
    break
  fi
done
[[ -n $opened ]] || abort "no Publish to menu: $(atspi text | tail -12)"
click_control "$BUTTON" "Publish to: Choose a channel"
click_control "menu item" "Harbour Films"
atspi waittext "^YouTube · Harbour Films$" 20 >/dev/null || abort "no publish form: $(atspi text | tail -8)"
click_control "entry,text" "Title" || abort "no Title field"
xdotool key ctrl+a && xdotool type --delay 20 "Harbour demo"
atspi waittext "^Harbour demo$" 20 >/dev/null || fail "typing did not reach the Title field"
click_control "radio button" "No, it's not made for kids" || abort "no audience choice"

# Scheduled 14 minutes ahead, typed into the date and time field part by part as a person does (digits,
# the arrow to the next part), is refused, and nothing is staged or sent; then Private.
click_control "radio button" Scheduled || abort "no Scheduled choice"
refused_too_soon "^Choose when to publish it\.$" "Publish to Harbour Films" Private scheduled-too-soon ||
  abort "the time could not be tried"
scroll_to "push button" Publish 5 "Publish to Harbour Films" || abort "Publish cannot be scrolled to after choosing Private"
nothing_staged
# Choosing the channel asked for its details (a token and a query); no upload may have begun.
[[ $(state "[r['kind'] for r in s['requests'] if r['kind'] not in ('token', 'query')]") == "[]" ]] ||
  fail "a time 14 minutes ahead reached the stand-in: $(state "[r['kind'] for r in s['requests']]")"

wait_for '[[ $(atspi states "push button" Publish) == *enabled* ]]' 200 || abort "Publish stays off: $(atspi text | tail -4)"
snap form
click_control "push button" Publish

row() { sqlite3 "$(find "$home" -name publish.sqlite | head -1)" "$1" 2>/dev/null; }
wait_for '[[ $(state "s[\"videos\"]") == 1 ]]' 1800 ||
  abort "the stand-in received no video: $(state "[r['kind'] for r in s['requests']]"); log: $(grep -i publish "$log" | tail -5)"
snap uploaded
wait_for '[[ $(row "select state from jobs") == done ]]' 600 ||
  fail "the job did not end done: $(row "select state, error_kind, error_detail from jobs")"
[[ $(row "select title || '|' || account_id from jobs") == "Harbour demo|youtube:UC1" ]] ||
  fail "the job is $(row "select title, account_id from jobs")"

# The session start carried the request the form built, byte for byte.
[[ $(state "[r['body'] for r in s['requests'] if r['kind'] == 'session']") == \
  "['{\"snippet\":{\"title\":\"Harbour demo\",\"description\":\"\"},\"status\":{\"privacyStatus\":\"private\",\"selfDeclaredMadeForKids\":false}}']" ]] ||
  fail "the session start's request is $(state "[r['body'] for r in s['requests'] if r['kind'] == 'session']")"
# The uploaded bytes are a playable MP4 of the recording's two seconds.
video=$(state "s['firstVideo']")
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$video" 2>/dev/null)
[[ $frames == 60 ]] || fail "the uploaded video has ${frames:-no} frames, not 60"
# The editor's Uploads ring follows the engine's jobs: finished, it lists the upload as on YouTube.
wait_for 'atspi center "push button" "Uploads: Done" >/dev/null' 300 || fail "the Uploads ring does not say Done: $(atspi text | tail -4)"
click_control "push button" "Uploads: Done"
atspi waittext "^On YouTube \(private\)$" 20 >/dev/null || fail "the Uploads list does not show the done line: $(atspi text | tail -6)"
snap uploads
# A second publish whose chunk the stand-in holds: the ring shows it uploading, and cancelling it from
# the list takes it off the list.
click_control "push button" "Uploads: Done"  # closes the list again
touch "$fake/hold-next-chunk"
click_control "push button" Export || abort "no Export button for the second publish"
atspi waittext "^YouTube · Harbour Films$" 60 >/dev/null || abort "the export dialog does not keep the channel"
click_control "radio button" "No, it's not made for kids" || abort "no audience choice the second time"
click_control "push button" Publish
wait_for '[[ $(state "s[\"holding\"]") == True ]]' 1800 || abort "the second upload never reached the stand-in"
uploading_button=
wait_for 'uploading_button=$(atspi dump | grep -oE "Uploads: [0-9]+%" | head -1) && [[ -n $uploading_button ]]' 300
[[ -n $uploading_button ]] || fail "the ring does not show the upload's percentage"
[[ -n $uploading_button ]] && click_control "push button" "$uploading_button"
atspi waittext "^Uploading [0-9]+%$" 30 >/dev/null || fail "the Uploads list does not say Uploading: $(atspi text | tail -6)"
snap uploading
click_control "push button" Cancel || fail "no Cancel in the Uploads list"
wait_for '! atspi text | grep -E "^Uploading [0-9]+%$" >/dev/null' 300 || fail "the cancelled job stays in the list"
wait_for '[[ $(row "select count(*) from jobs where state in ('"'"'queued'"'"', '"'"'uploading'"'"', '"'"'waiting_network'"'"')") == 0 ]]' 300 ||
  fail "the second job is still going: $(row "select state from jobs")"
snap cancelled
grep -E "live-refresh-token|live-client-secret|Bearer " "$log" >/dev/null && fail "a secret is in the log"
end_program
finish "live publish youtube"
