#!/usr/bin/env bash
# The Facebook stand-in from outside, as the program reaches it: a token exchange whose body holds bytes
# that are not UTF-8 (a form value the program sent as it was given) is answered and recorded in the
# state file with U+FFFD for the bad bytes, and the stand-in is still there to answer the connect's
# next step.
# Argument: the fake Facebook program.
set -uo pipefail
fake_facebook=$1
home=$(mktemp -d)
fake=$home/facebook
trap 'kill -TERM ${fake_pid:-} 2>/dev/null; rm -rf "$home"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Waits up to 10 s for a condition (evaluated), looking every 50 ms.
wait_for() {
  local deadline=$((SECONDS + 10))
  until eval "$1"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}
state() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$fake/state.json" 2>/dev/null; }

"$fake_facebook" "$fake" >"$home/fake_facebook.out" 2>&1 &
fake_pid=$!
wait_for '[[ -s $fake/ports && -s $fake/state.json ]]' || { echo "FAIL: the stand-in did not start"; exit 1; }
port=$(awk '$1 == "fake" {print $2}' "$fake/ports")
graph() {
  curl -sS --max-time 10 --connect-to "graph.facebook.com:443:127.0.0.1:$port" --cacert "$fake/cert.pem" "$@"
}

# "client_secret=caf\xe9" as Latin-1 sends it: \xe9 alone is no UTF-8, nor are \xff and a cut-off \xe2\x82.
printf 'client_id=123456&client_secret=caf\xe9&code=\xff\xe2\x82' >"$home/body"
answer=$(graph -X POST --data-binary "@$home/body" "https://graph.facebook.com/v25.0/oauth/access_token")
[[ $answer == *EAAuser-live-secret* ]] || fail "the token exchange was not answered: $answer"
wait_for '[[ $(state "[r[\"body\"] for r in s[\"requests\"]]") == *client_secret* ]]' ||
  fail "the state file does not record the exchange: $(head -c 400 "$fake/state.json")"
[[ $(state "[r['body'] for r in s['requests']][0]") == $'client_id=123456&client_secret=caf\uFFFD&code=\uFFFD\uFFFD' ]] ||
  fail "the body is not recorded with U+FFFD for its bad bytes: $(state "[r['body'] for r in s['requests']]")"

kill -0 "$fake_pid" 2>/dev/null || fail "the stand-in ended: $(cat "$home/fake_facebook.out")"
long=$(graph -X POST --data "grant_type=fb_exchange_token" "https://graph.facebook.com/v25.0/oauth/access_token")
[[ $long == *EAAlong-live-secret* ]] || fail "the next step was not answered: $long"
wait_for '[[ $(state "len(s[\"requests\"])") == 2 ]]' || fail "the state file stopped following: $(state 's["requests"]')"

((failures == 0)) || { echo "--- stand-in output"; cat "$home/fake_facebook.out"; exit 1; }
echo "facebook stand-in: all checks passed"
