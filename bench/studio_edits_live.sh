#!/usr/bin/env bash
# The edits store against the real core: the live test host opens the studio fixture page with "bench"
# in its query, which writes 1,200 picture documents into the edits database and reads them back in
# turns (through the store, each checked, and by raw `edits_get` calls: the core answers at most 500 ids
# a call); the medians come back through the program's log. The ratio against the raw read as JSON has
# the goal 1.3; the bytes-only one is shown.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ ${1:-} != --inside ]]; then
  build=$(realpath "${1:-$here/../build/default}")
  host=$(find "$build" -name vx-live-host -type f -perm -u+x | head -1)
  [[ -n $host ]] || { echo "studio_edits_live: no vx-live-host in $build (build it first)" >&2; exit 1; }
  exec bash "$here/../tests/support/with_display.sh" dbus-run-session -- bash "$0" --inside "$host"
fi
host=$2
source "$here/../desktop/tests/x11_session.sh"
trap 'kill -9 ${program:-} 2>/dev/null; rm -rf "$home"' EXIT

VX_LIVE_STUDIO_QUERY=bench=1 "$host" >"$home/program.out" 2>&1 &
program=$!
wait_for 'in_log "LIVE bench-DONE" || in_log "LIVE script FAIL" || in_log "LIVE bench-edits FAIL" || ! kill -0 $program 2>/dev/null' 1800 ||
  fail "the edits bench did not finish"
line=$(grep -o 'LIVE bench-edits {.*}' "$log" | tail -1)
if [[ -n $line ]]; then
  python3 - "${line#LIVE bench-edits }" <<'PY'
import json, sys
m = json.loads(sys.argv[1])
store, parsed, raw = m["store"], m["parsed"], m["bytes"]
print(f"1,200 picture documents against the real core: through the edits store, each checked, {store:.1f} ms; "
      f"raw edits_get calls read as JSON {parsed:.1f} ms, ratio {store / parsed:.2f} (goal ≤ 1.3); "
      f"its bytes only {raw:.1f} ms, ratio {store / raw:.2f} (no goal); "
      f"the store's read alone, unchecked, {m['storeRead']:.1f} ms")
PY
else
  fail "no result: $(grep 'LIVE' "$log" | tail -3)"
fi
kill -TERM "$program"
wait "$program"
finish "edits bench"
