#!/usr/bin/env bash
# Settings → Cloud in the real program against the Google stand-in: the person clicks Connect, the
# browser stand-in signs in and sends the loopback redirect back, the core exchanges the code and the
# page asks who signed in through the test proxy; the panel then names the account and the account is
# stored. A video then exported from the studio to Downloads auto-uploads into Vestrolux/Videos with a
# link anyone can view, read back from where it was saved. The test session's secret service has no keyring, so the token lives for one run only: the
# dark theme's run finds the session expired and connects again. Pictures are kept for review by eye.
# Arguments: run.sh, the live host, the fake cloud program, the browser stand-in, the output folder.
set -uo pipefail
run=$1
binary=$2
fake_cloud=$3
fake_browser=$4
out=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} 2>/dev/null; kill -TERM ${cloud_pid:-} 2>/dev/null; rm -rf "$home"' EXIT
rm -rf "$out" && mkdir -p "$out"
source "$here/capture_session.sh"
abort() { fail "$*"; finish "live cloud"; }

source "$here/google_stand_in.sh"

seed() {
  mkdir -p "$(dirname "$store_index")"
  python3 - "$store_index" "$1" <<'PY'
import json, os, sys
path, theme = sys.argv[1], sys.argv[2]
index = json.load(open(path)) if os.path.exists(path) else {"inline": {}, "spilled": {}}
index["inline"].update({"vestrolux_settings_section": "cloud", "vestrolux_theme": theme,
                        "vestrolux_export_prefs": {"format": "mp4", "quality": "high", "height": 0}})
json.dump(index, open(path, "w"))
PY
}
open_cloud() {
  show_home
  xdotool windowactivate --sync "$home_id" 2>/dev/null
  xdotool key ctrl+comma
  wait_for 'id=$(window_with_role settings) && is_viewable "$id"' || abort "Ctrl+, did not open Settings"
  settings_id=$(window_with_role settings)
  xdotool windowactivate --sync "$settings_id" 2>/dev/null
}

mkdir -p "$XDG_DATA_HOME/com.vestrolux.desktop/media"
bash "$here/counter_video.sh" "$XDG_DATA_HOME/com.vestrolux.desktop/media/rec-up.mp4" 2 640x360 30 || abort "no fixture"
seed light
VX_LIVE_STUDIO_QUERY="id=rec-up" start_program
open_cloud
wait_for 'atspi center "push button" "Connect" >/dev/null' || abort "no Connect button in Settings → Cloud"
snap cloud-light
click_control "push button" "Connect"
atspi waittext "Connected as Ada Lovelace \(ada@example.com\)" 60 >/dev/null || fail "the panel does not name the account"
snap cloud-connected-light
[[ $(stored vestrolux_drive_user.email) == '"ada@example.com"' ]] || fail "the account was not stored"
grep -q "^opened https://accounts.google.com/o/oauth2/v2/auth?" "$home/browser.log" || fail "the browser did not open Google's sign-in"
# The token exchange carried the PKCE verifier and the redirect the core answered.
[[ $(state "any('code_verifier=' in r['body'] and 'redirect_uri=http%3A%2F%2F127.0.0.1' in r['body'] for r in s['requests'] if r['target']=='/token')") == True ]] ||
  fail "no token exchange with the verifier and the loopback redirect"
[[ $(state "any(t == 'tunnel openidconnect.googleapis.com' for t in s['tunnels'])") == True ]] ||
  fail "the page did not reach userinfo through the proxy"
[[ $(state "[t for t in s['tunnels'] if t.startswith('refused') and 'google' in t]") == "[]" ]] ||
  fail "a Google host was not routed to the stand-in: $(state "s['tunnels']")"

echo "-- a video exported to Downloads auto-uploads into Vestrolux/Videos with a link anyone can view"
wait_for 'studio_id=$(window_with_role studio) && is_viewable "$studio_id"' 600 || abort "no studio window"
timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
opened=
for _ in 1 2 3; do
  click_control "push button" Export || abort "no Export button: $(atspi text | tail -5)"
  if wait_for 'atspi center "push button" "Export MP4" >/dev/null' 200; then opened=1; break; fi
done
[[ -n $opened ]] || abort "no Export MP4 button: $(atspi text | tail -8)"
click_control "push button" "Export MP4"
saved=$(wait_for 'ls "$HOME"/Downloads/*.mp4 >/dev/null 2>&1' 600 && ls "$HOME"/Downloads/*.mp4 | head -1)
[[ -n $saved ]] || abort "the export was not saved to Downloads"
# The stand-in's id of the saved file in a Videos folder, once it is there.
uploaded() {
  state "next((f['id'] for f in s['files'] if f['name'] == '$(basename "$saved")' and any(v['id'] == f['parent'] and v['name'] == 'Videos' for v in s['files'])), '')"
}
link_of() { state "[p['body'] for p in s['permissions'] if p['fileId'] == '$1']"; }
link_ok() { [[ $(link_of "${file_id:-}") == "[{'role': 'reader', 'type': 'anyone'}]" ]]; }
wait_for 'file_id=$(uploaded) && [[ -n $file_id ]]' 600 ||
  fail "the export did not arrive in Vestrolux/Videos: $(state "[(f['name'], f['size']) for f in s['files']]")"
[[ $(state "[f['sha256'] for f in s['files'] if f['id'] == '${file_id:-}']") == "['$(sha256sum <"$saved" | cut -d' ' -f1)']" ]] ||
  fail "the uploaded export differs from the saved file"
wait_for 'link_ok' 200 ||
  fail "no anyone-reader link on the export: $(state "s['permissions']")"
snap export-uploaded
end_program

seed dark
start_program
open_cloud
atspi waittext "Session expired. Connect again to keep syncing." 60 >/dev/null || fail "a run without the token does not say so"
snap cloud-expired-dark
click_control "push button" "Connect"
atspi waittext "Connected as Ada Lovelace \(ada@example.com\)" 60 >/dev/null || fail "connecting again did not name the account"
snap cloud-connected-dark
end_program
finish "live cloud"
