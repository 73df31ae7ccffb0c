# The Google stand-in the cloud tests sign in to and upload into, sourced after capture_session.sh with
# $fake_cloud and $fake_browser set: it starts the stand-in and its proxy, puts the browser stand-in
# first on PATH as xdg-open, and routes Google's hosts to them. `state` evaluates a Python expression
# over the stand-in's state file (`s`): its requests, files and permissions so far.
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
export VX_TEST_GOOGLE_DRIVE_CLIENT_ID=live-test.apps.googleusercontent.com
export VX_TEST_CONNECT_TO=accounts.google.com:443:127.0.0.1:$fake_port,oauth2.googleapis.com:443:127.0.0.1:$fake_port
export VX_TEST_PUBLISH_CA_FILE=$cloud/cert.pem
state() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$cloud/state.json" 2>/dev/null; }
