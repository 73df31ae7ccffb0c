#!/usr/bin/env bash
# Project Sync's cost against plain tools, in one run: the live test host opens the studio fixture page
# with "cloudsync=bench", which pushes a 256 MiB recording to the Drive stand-in (through the test
# proxy, in resumable pieces read by range from the media server) and digests a 64 MiB companion; then
# curl uploads the same 256 MiB to the same stand-in through the same proxy in one resumable request,
# and sha256sum digests the same 64 MiB. Goals: push ≤ 1.2× curl, digest ≤ 1.5× sha256sum.
# The page's reads from the media server and its uploads both pass through WebKit's one network
# process, so the push costs about the two together: each is also timed alone.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ ${1:-} != --inside ]]; then
  build=$(realpath "${1:-$here/../build/default}")
  host=$(find "$build" -name vx-live-host -type f -perm -u+x | head -1)
  fake=$(find "$build" -name vx-fake-cloud -type f -perm -u+x | head -1)
  [[ -n $host && -n $fake ]] || { echo "cloud_sync_live: no vx-live-host or vx-fake-cloud in $build (build them first)" >&2; exit 1; }
  exec bash "$here/../tests/support/with_display.sh" dbus-run-session -- bash "$0" --inside "$host" "$fake"
fi
host=$2
fake=$3
source "$here/../desktop/tests/x11_session.sh"
trap 'kill -9 ${program:-} 2>/dev/null; kill -TERM ${cloud_pid:-} 2>/dev/null; rm -rf "$home"' EXIT

cloud=$home/cloud
"$fake" "$cloud" >"$home/fake_cloud.out" 2>&1 &
cloud_pid=$!
wait_for '[[ -s $cloud/ports ]]' || { fail "the cloud stand-in did not start"; finish "cloud sync bench"; }
proxy=http://127.0.0.1:$(awk '$1 == "proxy" {print $2}' "$cloud/ports")
export VX_TEST_WEB_PROXY=$proxy VX_TEST_WEB_PROXY_CERT=$cloud/cert.pem VX_TEST_WEB_PROXY_HOSTS=www.googleapis.com
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
mkdir -p "$media"

VX_LIVE_STUDIO_QUERY=cloudsync=bench "$host" >"$home/program.out" 2>&1 &
program=$!
wait_for 'in_log "LIVE cloud-bench " || in_log "LIVE cloud-sync FAIL" || ! kill -0 $program 2>/dev/null' 3000 ||
  fail "the cloud bench did not finish"
in_log "LIVE cloud-bench ok" || fail "the bench push failed: $(grep -o 'LIVE cloud-.*' "$log" | tail -1)"
times=$(grep -o 'LIVE cloud-bench-times {.*}' "$log" | tail -1)
end_program

recording=$media/rec-live-bench.mp4
companion=$media/rec-live-bench.audio-bench
size=$(stat -c %s "$recording")
curl_push() {
  local location
  location=$(curl -sS --cacert "$cloud/cert.pem" -x "$proxy" -D - -o /dev/null \
    -H "Authorization: Bearer drive-access-token" -H "Content-Type: application/json; charset=UTF-8" \
    -H "X-Upload-Content-Length: $size" --data '{"name":"curl.mp4"}' \
    "https://www.googleapis.com/upload/drive/v3/files?uploadType=resumable" | tr -d '\r' | awk 'tolower($1) == "location:" {print $2}')
  curl -sS --cacert "$cloud/cert.pem" -x "$proxy" -o /dev/null -X PUT -H "Authorization: Bearer drive-access-token" \
    -H "Content-Range: bytes 0-$((size - 1))/$size" --data-binary @"$recording" "$location"
}
started=$(date +%s%N); curl_push; curl_ms=$((($(date +%s%N) - started) / 1000000))
started=$(date +%s%N); sum=$(sha256sum "$companion" | cut -d' ' -f1); sum_ms=$((($(date +%s%N) - started) / 1000000))
if [[ -n $times ]]; then
  python3 - "${times#LIVE cloud-bench-times }" "$curl_ms" "$sum_ms" "$sum" <<'PY'
import json, sys
m, curl_ms, sum_ms, digest = json.loads(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
if m["digest"] != digest:
    print(f"FAIL: the page's digest {m['digest']} is not sha256sum's {digest}")
print(f"Project Sync push of a 256 MiB recording from the live page {m['pushMs']:.0f} ms; curl uploading the same "
      f"bytes to the same stand-in {curl_ms:.0f} ms; ratio {m['pushMs'] / max(curl_ms, 1):.2f} (goal ≤ 1.2)")
print(f"SHA-256 of a 64 MiB companion in the page {m['digestMs']:.0f} ms; sha256sum {sum_ms:.0f} ms; "
      f"ratio {m['digestMs'] / max(sum_ms, 1):.2f} (goal ≤ 1.5); of which reading the file from the media server "
      f"alone {m['readMs']:.0f} ms")
if not m.get("sent"):
    print("FAIL: the recording's pieces sent alone did not make a file")
print(f"  where the push's time goes: the recording's pieces read alone from the media server "
      f"{m['piecesReadMs']:.0f} ms, the same number of pieces sent alone from memory {m['piecesSentMs']:.0f} ms")
PY
else
  fail "no times: $(grep 'LIVE' "$log" | tail -3)"
fi
finish "cloud sync bench"
