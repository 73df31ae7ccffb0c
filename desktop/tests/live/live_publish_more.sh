#!/usr/bin/env bash
# The YouTube form's "more" section in the real studio, as a person and an assistive tool meet it, with
# the channel's lists answered late as on a slow network: the Category list, looked at through AT-SPI
# while it is still coming, then lists the channel's categories there too; a frame typed at the video's
# very length is its last frame, previewed as a picture, not black; and a 1280×720 PNG and JPEG picked
# as the thumbnail are read as pictures the form takes (the web view decodes none through a Blob). Run in
# each theme; pictures are kept in the output folder for review by eye.
#   live_publish_more.sh HOST FAKE_YOUTUBE OUT
set -uo pipefail
host=$(realpath "$1")
fake_youtube=$2
out_dir=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
source "$here/../../../tests/support/file_chooser.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} 2>/dev/null; kill -TERM ${fake_pid:-} 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "live publish more"; }
no_compositor=1
source "$here/capture_session.sh"
rm -rf "$out_dir" && mkdir -p "$out_dir"
out=$out_dir
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
pictures=$home/Pictures
mkdir -p "$media" "$pictures" "$(dirname "$store_index")"

fake=$home/youtube
VX_FAKE_YOUTUBE_LISTS_DELAY_MS=8000 "$fake_youtube" "$fake" >"$home/fake_youtube.out" 2>&1 &
fake_pid=$!
wait_for '[[ -s $fake/origin ]]' || abort "the YouTube stand-in did not start"
origin=$(cat "$fake/origin")
export VX_TEST_PUBLISH_YOUTUBE_API=$origin VX_TEST_PUBLISH_TOKEN_URL=$origin/token VX_TEST_PUBLISH_CA_FILE=$fake/cert.pem
# Two seconds of a counter at 30 fps: frame n shows the number n.
bash "$here/counter_video.sh" "$media/rec-pub.mp4" 2 640x360 30 || abort "no fixture"
convert -size 1280x720 gradient:'#1d4ed8-#f97316' "$pictures/harbour-cover.png" &&
  convert "$pictures/harbour-cover.png" -quality 85 "$pictures/harbour-cover.jpg" || abort "no pictures to pick"

# The Category list's options as AT-SPI tells them, on one line; only the studio's window is looked
# through, a quick look while the list is still coming.
category_options() { ATSPI_WINDOW="Vestrolux Studio" atspi options Category | tr '\n' '|'; }
form_title="Publish to Harbour Films"

run_in() {
  local theme=$1
  cat >"$store_index" <<JSON
{"inline":{"vestrolux_export_prefs":{"format":"mp4","quality":"high","height":0},"vestrolux_theme":"$theme",
"vestrolux_publish_prefs":{"moreOpen":true},
"vestrolux_publish_accounts":[
{"id":"youtube:UC1","target":"youtube","externalId":"UC1","name":"Harbour Films","avatarUrl":null,"scopes":[],"connectedAt":1765000000000}],
"vestrolux_publish_secrets":{"credentials":{"youtube":{"clientId":"live-test.apps.googleusercontent.com","clientSecret":"live-client-secret"}},
"refresh":{"youtube:UC1":"live-refresh-token"}}},
"spilled":{}}
JSON
  open_studio_on rec-pub
  local opened=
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

  # The section opens as left; its lists are asked for and take 8 s. An assistive tool that looks at
  # the Category list meanwhile sees only YouTube's default, and must see the categories once they came.
  local early=
  wait_for 'early=$(category_options) && [[ -n $early ]]' 200 || abort "the more section is not open as left"
  [[ $early == "YouTube's default (People & Blogs)|" ]] ||
    fail "$theme: the list was not looked at while still coming (the stand-in's delay was too short here): $early"
  wait_for '[[ $(category_options) == "YouTube'"'"'s default (People & Blogs)|Education|Science & Technology|" ]]' 300 ||
    fail "$theme: the categories that came do not reach AT-SPI: $(category_options)"
  atspi waittext "^YouTube · Harbour Films$" 20 >/dev/null || abort "no publish form: $(atspi text | tail -8)"

  click_control "radio button" "No, it's not made for kids" || abort "no audience choice"
  # The frame at the video's length (2 s) is its last frame, frame 59, not the black past it.
  clear_foot "radio button" "A frame of the video" || abort "no frame choice for the thumbnail"
  click_control "radio button" "A frame of the video"
  clear_foot entry "Frame at (seconds)" || abort "no time field for the frame: $(atspi text | tail -6)"
  click_control entry "Frame at (seconds)"
  xdotool key ctrl+a && xdotool type --delay 20 "2"
  wait_for 'atspi center image "The chosen frame" >/dev/null' 300 || abort "no preview of the chosen frame: $(atspi text | tail -6)"
  clear_foot image "The chosen frame" || fail "$theme: the preview cannot be scrolled to"
  # The preview of the frame typed last, not of one typed on the way.
  wait_for 'snap "frame-at-end-$theme"; read -r px py pw ph <<<"$(extents_of image "The chosen frame")";
    [[ $(python3 "$here/counter_read.py" "$out/frame-at-end-$theme.png" "$px" "$py" "$pw" "$ph" 2>/dev/null) == 59 ]]' 20 ||
    fail "$theme: the frame at 2 s shows $(python3 "$here/counter_read.py" "$out/frame-at-end-$theme.png" "$px" "$py" "$pw" "$ph" 2>/dev/null || echo nothing), not the last frame (59)"
  xdotool key Tab
  atspi waittext "^1\.999$" 20 >/dev/null || fail "$theme: the field does not say the last frame's time: $(atspi text | grep -E '^[0-9.]+$' | tail -2)"

  # A picture picked as the thumbnail, each kind: the form reads it and lets Publish go.
  local picture
  for picture in harbour-cover.png harbour-cover.jpg; do
    # Another choice first: choosing the picture again is what opens the chooser.
    clear_foot "radio button" "A frame of the video" && click_control "radio button" "A frame of the video"
    clear_foot "radio button" "A picture…" || abort "no picture choice for the thumbnail"
    click_control "radio button" "A picture…"
    choose_in_dialog "Choose a Picture" "$pictures/$picture"
    wait_for '[[ $(atspi states "push button" Publish) == *enabled* ]] ||
      atspi text | grep -q "That image could not be read\. Choose a JPEG or PNG\."' 200
    atspi text | grep -q "That image could not be read\. Choose a JPEG or PNG\." &&
      fail "$theme: $picture, a 1280×720 picture, 'could not be read'"
    [[ $(atspi states "push button" Publish) == *enabled* ]] || fail "$theme: Publish stays off with $picture: $(atspi text | tail -3)"
  done
  snap "picked-$theme"
  end_program
}

run_in light
run_in dark
finish "live publish more"
