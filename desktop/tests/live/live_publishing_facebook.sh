#!/usr/bin/env bash
# Settings → Publishing in the real program against the Facebook stand-in, as a person connects a Page:
# Set up Facebook with the Meta app's App ID and secret, then Connect a Page: the browser stand-in
# follows the login dialog back to the fixed loopback redirect, the core exchanges the code, makes the
# token long-lived and lists the Pages; the one that may post is connected ("Connected Harbour
# Bakery."), the read-only one is not, and no token or secret is in the settings files or the log.
# Pictures are kept for review by eye.
# Arguments: run.sh, the live host, the fake Facebook program, the browser stand-in, the output folder.
set -uo pipefail
run=$1
binary=$2
fake_facebook=$3
fake_browser=$4
out=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} 2>/dev/null; kill -TERM ${fake_pid:-} 2>/dev/null; rm -rf "$home"' EXIT
rm -rf "$out" && mkdir -p "$out"
source "$here/capture_session.sh"
abort() { fail "$*"; finish "live publishing facebook"; }

fake=$home/facebook
"$fake_facebook" "$fake" >"$home/fake_facebook.out" 2>&1 &
fake_pid=$!
wait_for '[[ -s $fake/ports ]]' || abort "the Facebook stand-in did not start"
port=$(awk '$1 == "fake" {print $2}' "$fake/ports")
connect_to=
for host in www.facebook.com graph.facebook.com; do connect_to+="${connect_to:+,}$host:443:127.0.0.1:$port"; done
mkdir -p "$home/bin"
cp "$fake_browser" "$home/bin/xdg-open"
export PATH=$home/bin:$PATH VX_FAKE_BROWSER_LOG=$home/browser.log
export VX_LIVE_PRODUCT_PAGES=1
export VX_TEST_CONNECT_TO=$connect_to VX_TEST_PUBLISH_CA_FILE=$fake/cert.pem
export VX_TEST_PUBLISH_GRAPH=https://127.0.0.1:$port
state() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$fake/state.json" 2>/dev/null; }
accounts() { python3 -c "import json,sys; print([a.get('name') for a in json.load(open(sys.argv[1]))['inline'].get('vestrolux_publish_accounts') or []])" "$store_index" 2>/dev/null; }

mkdir -p "$(dirname "$store_index")"
echo '{"inline":{"vestrolux_settings_section":"publishing","vestrolux_theme":"light"},"spilled":{}}' >"$store_index"
start_program
xdotool windowactivate --sync "$home_id" 2>/dev/null
xdotool key ctrl+comma
wait_for 'id=$(window_with_role settings) && is_viewable "$id"' || abort "Ctrl+, did not open Settings"
settings_id=$(window_with_role settings)
xdotool windowactivate --sync "$settings_id" 2>/dev/null

click_control "push button" "Set up Facebook" || abort "no Set up Facebook button: $(atspi text | tail -8)"
click_control "entry,text" "App ID" || abort "no App ID field"
xdotool type --delay 10 "123456"
click_control "entry,text,password text" "App secret" || abort "no App secret field"
xdotool type --delay 10 "0123456789abcdef0123456789ABCDEF"
click_control "push button" "Save"
wait_for 'atspi center "push button" "Connect a Page" >/dev/null' 300 || abort "no Connect a Page after saving: $(atspi text | tail -6)"
snap set-up
click_control "push button" "Connect a Page"
atspi waittext "^Connected Harbour Bakery\.$" 90 >/dev/null || fail "the panel does not say Connected Harbour Bakery.: $(atspi text | tail -8)"
snap connected
wait_for '[[ $(accounts) == "['"'"'Harbour Bakery'"'"']" ]]' 100 || fail "the Page was not stored alone: $(accounts)"
grep -q "^opened https://www.facebook.com/v25.0/dialog/oauth?" "$home/browser.log" || fail "the browser did not open Facebook's login dialog"
[[ $(state "any('/me/accounts' in r['path'] for r in s['requests'])") == True ]] || fail "the Pages were not listed at the stand-in"
grep -rE "live-secret|0123456789abcdef0123456789ABCDEF" "$XDG_DATA_HOME" "$log" >/dev/null 2>&1 &&
  fail "a token or the App secret is in the settings files or the log"
end_program
finish "live publishing facebook"
