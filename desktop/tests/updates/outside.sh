#!/usr/bin/env bash
# From outside with vx-cmd in a fresh HOME: the first update record, the usage queue's start-up
# events, the refused relaunch and the analytics commands' refusals leaving the file as it was.
set -u
vx=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config
queue=$XDG_DATA_HOME/com.vestrolux.desktop/analytics.json
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
same() { [[ $1 == "$2" ]] || fail "$3: got [$1], wanted [$2]"; }

same "$("$vx" update_state 2>/dev/null)" '{"phase":"idle","current":"0.4.0","busy":false,"installOnRelaunch":true}' "first record"
same "$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print([e["event"] for e in d["queue"]], d["activity"]["activation"], d["lastVersion"])' "$queue")" \
  "['desktop_installed'] True 0.4.0" "fresh queue"
grep -q ' ' "$queue" && fail "the queue file is not compact"
before=$(md5sum <"$queue")
"$vx" update_state >/dev/null 2>&1
same "$(md5sum <"$queue")" "$before" "second start leaves the file"

same "$("$vx" update_relaunch 2>&1)" '{"kind":"invalid","message":"nothing to relaunch into, or a recording is busy"}' "relaunch refused"

for args in '{"max":-1}' '{"max":2.5}' '{"max":5.0}' '{"max":"5"}' '{"max":null}' '{}'; do
  "$vx" analytics_take "$args" >/dev/null 2>&1 && fail "analytics_take $args was accepted"
done
"$vx" analytics_track '{"events":[{"event":"Bad"}]}' >/dev/null 2>"$home/err" && fail "a bad event was accepted"
same "$(head -1 "$home/err")" '{"kind":"invalid","message":"not an event name: \"Bad\""}' "bad event message"
same "$(md5sum <"$queue")" "$before" "refusals leave the file"

python3 - "$queue" <<'PY'
import json, sys
d = json.load(open(sys.argv[1])); d["lastVersion"] = "0.3.9"; d["queue"] = []
open(sys.argv[1], "w").write(json.dumps(d))
PY
"$vx" update_state >/dev/null 2>&1
same "$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(json.dumps(d["queue"][-1]["properties"]), d["lastVersion"])' "$queue")" \
  '{"previous_version": "0.3.9"} 0.4.0' "update event"

exit $((failures > 0))
