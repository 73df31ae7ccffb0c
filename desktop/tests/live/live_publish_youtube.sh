#!/usr/bin/env bash
# Publishing from the real studio to the YouTube stand-in, as a person does it: with a channel and its
# app seeded, Export → Publish to → the channel, a title and the audience; a schedule typed 14 minutes
# ahead is refused and sends and stages nothing; then Private, and in the "more" section a category, a
# playlist and the frame at 1.5 s as the thumbnail, previewed as that frame; Publish. The video is
# rendered and staged, the engine signs in with the stored refresh token and uploads it; the stand-in
# must receive the request the form built, byte for byte, and the rendered file, and the job must end
# done in publish.sqlite, the thumbnail set must be that frame and the video added to the playlist, and
# the editor's Uploads ring then lists it as on YouTube. A second publish, with the section open as left,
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
# Chooses an option of the form's list of that name in its pop-up menu, as a person does: open the list,
# then Down that many times and Return. The menu is drawn by the page and its options reach AT-SPI only as
# first rendered (the channel's lists arrive later), so the menu is seen on screen, under the list. What
# was chosen shows in the requests the stand-in receives.
pick_option() {
  local list=$1 downs=$2 x y w h at seen=
  clear_foot "combo box" "$list" || return 1
  # Where the wheel has stopped moving it.
  wait_for 'at=$(extents_of "combo box" "$list") && [[ $at == "$seen" ]] || { seen=$at; false; }' 100
  read -r x y w h <<<"$at"
  under_list() { import -window root -crop "${w}x40+${x}+$((y + h + 6))" -depth 8 rgb:- 2>/dev/null | md5sum; }
  local closed
  closed=$(under_list)
  click_control "combo box" "$list" || return 1
  wait_for '[[ $(under_list) != "$closed" ]]' 100 || { fail "the $list list does not open"; return 1; }
  for ((; downs > 0; downs--)); do xdotool key Down; done
  xdotool key Return
}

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
# The field itself is read, asked for by its role: a look through every showing node's text can take
# longer than the wait on a loaded machine.
wait_for '[[ $(atspi textof "entry,text" Title) == "Harbour demo" ]]' 200 ||
  fail "typing did not reach the Title field: $(atspi textof "entry,text" Title)"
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

# The "more" section, as a person fills it: More opens it, the channel's categories and playlists are
# listed, Education and Tutorials are chosen, and the frame at 1.5 s (frame 45 of the counter) as the
# thumbnail, whose preview must show that frame.
form_title="Publish to Harbour Films"
clear_foot "push button" More || abort "More cannot be brought above the dialog's foot"
click_control "push button" More || abort "no More button"
wait_for 'atspi center "combo box" Category >/dev/null' 200 || abort "More did not open the section: $(atspi text | tail -6)"
pick_option Category 1
clear_foot "radio button" "A frame of the video" || abort "no frame choice for the thumbnail"
click_control "radio button" "A frame of the video" || abort "no frame choice for the thumbnail"
clear_foot "entry" "Frame at (seconds)" || abort "no time field for the frame: $(atspi text | tail -6)"
click_control "entry" "Frame at (seconds)"
xdotool key ctrl+a && xdotool type --delay 20 "1.5"
wait_for 'atspi center image "The chosen frame" >/dev/null' 300 || abort "no preview of the chosen frame: $(atspi text | tail -6)"
clear_foot image "The chosen frame" || fail "the preview cannot be brought above the dialog's foot"
pick_option Playlist 1
clear_foot image "The chosen frame"
snap frame-preview
read -r px py pw ph <<<"$(extents_of image "The chosen frame")"
[[ $pw == 160 && $ph == 90 ]] || fail "the preview is ${pw}x${ph}, not 160x90"
shown=$(python3 "$here/counter_read.py" "$out/frame-preview.png" "$px" "$py" "$pw" "$ph") || shown=none
[[ $shown == 45 ]] || fail "the preview shows frame $shown, not 45 (1.5 s)"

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
  "['{\"snippet\":{\"title\":\"Harbour demo\",\"description\":\"\",\"categoryId\":\"27\"},\"status\":{\"privacyStatus\":\"private\",\"selfDeclaredMadeForKids\":false}}']" ]] ||
  fail "the session start's request is $(state "[r['body'] for r in s['requests'] if r['kind'] == 'session']")"
# The uploaded bytes are a playable MP4 of the recording's two seconds.
video=$(state "s['firstVideo']")
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$video" 2>/dev/null)
[[ $frames == 60 ]] || fail "the uploaded video has ${frames:-no} frames, not 60"
# The thumbnail set on the video is the frame chosen, a JPEG of the video's size; the video is added to
# the playlist chosen.
follow_ups() { state "[r['kind'] for r in s['requests'] if r['kind'] in ('thumbnail', 'playlist')]"; }
wait_for '[[ $(follow_ups) == *thumbnail* && $(follow_ups) == *playlist* ]]' 300 ||
  fail "no thumbnail and playlist requests: $(state "[r['kind'] for r in s['requests']]")"
video_id=$(state "[r['target'] for r in s['requests'] if r['kind'] == 'thumbnail'][0].split('videoId=')[1].split('&')[0]")
thumbnail=$(state "[r['file'] for r in s['requests'] if r['kind'] == 'thumbnail'][0]")
[[ $(state "[(r['type'], r['target'].split('?')[1]) for r in s['requests'] if r['kind'] == 'thumbnail']") == \
  "[('image/jpeg', 'videoId=$video_id&uploadType=media')]" ]] ||
  fail "the thumbnail request is $(state "[(r['type'], r['target']) for r in s['requests'] if r['kind'] == 'thumbnail']")"
[[ $(identify -format '%m %wx%h' "$thumbnail" 2>/dev/null) == "JPEG 640x360" ]] ||
  fail "the thumbnail is $(identify -format '%m %wx%h' "$thumbnail" 2>&1)"
sent=$(python3 "$here/counter_read.py" "$thumbnail") || sent=none
[[ $sent == 45 ]] || fail "the thumbnail shows frame $sent, not 45 (1.5 s)"
[[ $(state "[json.loads(r['body'])['snippet'] for r in s['requests'] if r['kind'] == 'playlist']") == \
  "[{'playlistId': 'PL1', 'resourceId': {'kind': 'youtube#video', 'videoId': '$video_id'}}]" ]] ||
  fail "the playlist request is $(state "[r['body'] for r in s['requests'] if r['kind'] == 'playlist']")"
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
# The section opens as the person left it.
wait_for 'atspi center "combo box" Category >/dev/null' 200 || fail "the more section is not open as it was left"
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
