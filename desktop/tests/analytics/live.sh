#!/usr/bin/env bash
# The pages' usage sender in the running program, against a stand-in product server on the loopback
# address: the home window posts the queue from the app origin (through the preflight), with the
# client record and no id without consent, and the queue empties; a 500 puts the events back in order;
# with consent granted, the batches carry the person's id.
set -uo pipefail
host=$1
server_script=$2
here=$(dirname "$0")
source "$here/../x11_session.sh"
export XDG_CONFIG_HOME=$home/config
trap 'kill ${program:-} ${server:-} 2>/dev/null; rm -rf "$home"' EXIT
queue=$XDG_DATA_HOME/com.vestrolux.desktop/analytics.json
site=$home/site
mkdir -p "$site"
python3 "$server_script" "$site" &
server=$!
wait_for "[[ -s $site/port ]]" || fail "the server did not start"
export VX_TEST_SERVER=http://127.0.0.1:$(cat "$site/port")
posts() { grep -c '"method": "POST"' "$site/requests" 2>/dev/null || echo 0; }
queued() { python3 -c 'import json,sys; print(" ".join(e["event"] for e in json.load(open(sys.argv[1]))["queue"]))' "$queue" 2>/dev/null; }
run_until() {
  "$host" >"$home/program.out" 2>&1 &
  program=$!
  wait_for "$1" 1200 || fail "$2"  # a start on a busy machine can take most of a minute
  kill "$program"
  wait "$program"
}

# A fresh start queues desktop_installed; the home window sends it.
run_until '(( $(posts) >= 1 )) && [[ $(queued) == "" ]]' "the first batch was not sent and taken: $(queued)"
python3 - "$site/requests" <<'PY' || fail "the first POST: $(cat "$site/requests")"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
preflight = [r for r in lines if r["method"] == "OPTIONS"]
post = [r for r in lines if r["method"] == "POST"][0]
body = json.loads(post["body"])
assert post["path"] == "/api/analytics/events" and post["origin"] == "vestrolux://localhost", post
assert preflight and preflight[0]["origin"] == "vestrolux://localhost", preflight
client = body["client"]
assert (client["platform"], client["version"], client["os"]) == ("desktop", "0.4.0", "Linux"), client
assert client.get("analytics_id") is None, client
assert [e["event"] for e in body["events"]] == ["desktop_installed"], body
PY

# The server fails: the batch goes back to the queue in its order.
echo 500 >"$site/events-status"
python3 - "$queue" <<'PY'
import json, sys
record = json.load(open(sys.argv[1]))
record["queue"] = [{"event": name, "at": "2026-01-01T00:00:00.000Z"} for name in ("first_a", "second_b", "third_c")]
open(sys.argv[1], "w").write(json.dumps(record, separators=(",", ":")))
PY
before=$(posts)
# Home queues events of its own once it shows; the refused batch comes back ahead of them, in order.
run_until '(( $(posts) > before )) && [[ $(queued) == "first_a second_b third_c"* ]]' \
  "the refused batch did not come back in order: $(queued)"

# With consent granted, every batch carries the person's random id.
python3 - "$XDG_DATA_HOME/com.vestrolux.desktop/store/index.json" <<'PY' || fail "could not grant consent in the store"
import json, sys
path = sys.argv[1]
record = json.load(open(path))
record.setdefault("inline", {})
record["inline"]["vestrolux_analytics_consent"] = {"granted": True, "answeredAt": "2026-01-01T00:00:00.000Z"}
record["inline"]["vestrolux_analytics_id"] = "0b7c6f1e-2d4a-4c55-9a61-3f2e8d9b1c07"
open(path, "w").write(json.dumps(record))
PY
echo 200 >"$site/events-status"
before=$(posts)
run_until '(( $(posts) > before )) && [[ $(queued) == "" ]]' "the consented batch was not sent and taken: $(queued)"
python3 - "$site/requests" "$before" <<'PY' || fail "the consented POST: $(tail -1 "$site/requests")"
import json, sys
posts = [json.loads(line) for line in open(sys.argv[1])]
posts = [r for r in posts if r["method"] == "POST"][int(sys.argv[2]):]
for post in posts:
    client = json.loads(post["body"])["client"]
    assert client["analytics_id"] == "0b7c6f1e-2d4a-4c55-9a61-3f2e8d9b1c07", client
PY

finish "analytics live"
