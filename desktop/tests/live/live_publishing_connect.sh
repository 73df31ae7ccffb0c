#!/usr/bin/env bash
# Settings → Publishing in the real program against the Google stand-in, as a person connects a channel:
# Set up YouTube with the app's credentials, then Connect a channel while the person unticks one of
# Google's boxes (the panel says "Permission needed", the token is revoked at the stand-in and nothing is
# stored), then Connect again with every box ticked: the browser stand-in signs in, the core exchanges
# the code, the page reads the channel, and the panel says "Connected Harbour Films." with the account
# stored and no token or secret in the settings files. Pictures are kept for review by eye.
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
abort() { fail "$*"; finish "live publishing connect"; }

cloud=$home/cloud
"$fake_cloud" "$cloud" >"$home/fake_cloud.out" 2>&1 &
cloud_pid=$!
wait_for '[[ -s $cloud/ports ]]' || abort "the cloud stand-in did not start"
fake_port=$(awk '$1 == "fake" {print $2}' "$cloud/ports")
proxy_port=$(awk '$1 == "proxy" {print $2}' "$cloud/ports")
mkdir -p "$home/bin"
cp "$fake_browser" "$home/bin/xdg-open"
export PATH=$home/bin:$PATH VX_FAKE_BROWSER_LOG=$home/browser.log
export VX_LIVE_PRODUCT_PAGES=1
export VX_TEST_WEB_PROXY=http://127.0.0.1:$proxy_port VX_TEST_WEB_PROXY_CERT=$cloud/cert.pem
export VX_TEST_WEB_PROXY_HOSTS=accounts.google.com,oauth2.googleapis.com,openidconnect.googleapis.com,www.googleapis.com
export VX_TEST_CONNECT_TO=accounts.google.com:443:127.0.0.1:$fake_port,oauth2.googleapis.com:443:127.0.0.1:$fake_port
export VX_TEST_PUBLISH_CA_FILE=$cloud/cert.pem
state() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$cloud/state.json" 2>/dev/null; }
accounts() { python3 -c "import json,sys; print([a.get('name') for a in json.load(open(sys.argv[1]))['inline'].get('vestrolux_publish_accounts') or []])" "$store_index" 2>/dev/null; }

mkdir -p "$(dirname "$store_index")"
echo '{"inline":{"vestrolux_settings_section":"publishing","vestrolux_theme":"light"},"spilled":{}}' >"$store_index"
start_program
xdotool windowactivate --sync "$home_id" 2>/dev/null
xdotool key ctrl+comma
wait_for 'id=$(window_with_role settings) && is_viewable "$id"' || abort "Ctrl+, did not open Settings"
settings_id=$(window_with_role settings)
xdotool windowactivate --sync "$settings_id" 2>/dev/null

click_control "push button" "Set up YouTube" || abort "no Set up YouTube button"
click_control "entry,text" "Client ID" || abort "no Client ID field"
xdotool type --delay 10 "live-test.apps.googleusercontent.com"
click_control "entry,text,password text" "Client secret" || abort "no Client secret field"
xdotool type --delay 10 "live-client-secret"
click_control "push button" "Save"
wait_for 'atspi center "push button" "Connect a channel" >/dev/null' 300 || abort "no Connect a channel after saving: $(atspi text | tail -6)"

echo "https://www.googleapis.com/auth/youtube.readonly" >"$cloud/untick"
click_control "push button" "Connect a channel"
atspi waittext "^Permission needed$" 60 >/dev/null || fail "an unticked box does not say Permission needed: $(atspi text | tail -6)"
snap permission-needed
wait_for '[[ $(state "any(r[\"target\"] == \"/revoke\" and r[\"body\"].startswith(\"token=\") for r in s[\"requests\"])") == True ]]' 100 ||
  fail "the token of the refused sign-in was not revoked in the form body"
[[ $(accounts) == "[]" ]] || fail "a refused sign-in stored $(accounts)"

rm -f "$cloud/untick"
wait_for 'atspi center "push button" "Connect again" >/dev/null' 100 || abort "no Connect again after the refusal"
click_control "push button" "Connect again"
atspi waittext "^Connected Harbour Films\.$" 60 >/dev/null || fail "the panel does not say Connected Harbour Films.: $(atspi text | tail -6)"
snap connected
wait_for '[[ $(accounts) == "['"'"'Harbour Films'"'"']" ]]' 100 || fail "the channel was not stored: $(accounts)"
grep -rE "live-client-secret|drive-refresh-token|drive-access-token" "$XDG_DATA_HOME" "$log" >/dev/null 2>&1 &&
  fail "a token or the client secret is in the settings files or the log"
end_program
finish "live publishing connect"
