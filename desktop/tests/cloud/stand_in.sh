#!/usr/bin/env bash
# The Google stand-in from outside, through its proxy as the pages reach it: a small picture uploaded in
# one multipart request (its bytes in the request the stand-in records) is kept and listed in the state
# file with its digest, a share link's permission is taken after it, and the stand-in is still there to
# sign in to again.
# Argument: the fake cloud program.
set -uo pipefail
fake_cloud=$1
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d)
cloud=$home/cloud
trap 'kill -TERM ${cloud_pid:-} 2>/dev/null; rm -rf "$home"' EXIT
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
state() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$cloud/state.json" 2>/dev/null; }

"$fake_cloud" "$cloud" >"$home/fake_cloud.out" 2>&1 &
cloud_pid=$!
wait_for '[[ -s $cloud/ports && -s $cloud/state.json ]]' || { echo "FAIL: the stand-in did not start"; exit 1; }
proxy_port=$(awk '$1 == "proxy" {print $2}' "$cloud/ports")
google() {
  curl -sS --max-time 10 --proxy "http://127.0.0.1:$proxy_port" --cacert "$cloud/cert.pem" \
    -H "Authorization: Bearer drive-access-token" "$@"
}

# A picture of a few dozen bytes: PNG's signature and chunks are not text.
picture=$here/../live/picture.png
{
  printf -- '--edge\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n{"name":"quarterly-planning-board.png"}\r\n'
  printf -- '--edge\r\nContent-Type: image/png\r\n\r\n'
  cat "$picture"
  printf -- '\r\n--edge--'
} >"$home/body"
answer=$(google -X POST -H "Content-Type: multipart/related; boundary=edge" --data-binary "@$home/body" \
  "https://www.googleapis.com/upload/drive/v3/files?uploadType=multipart&fields=id,name")
file_id=$(python3 -c "import json,sys; print(json.loads(sys.argv[1])['id'])" "$answer" 2>/dev/null)
[[ -n $file_id ]] || fail "the upload was not answered with the file: $answer"

digest=$(sha256sum "$picture" | cut -d' ' -f1)
wait_for '[[ $(state "[f[\"sha256\"] for f in s[\"files\"] if f[\"name\"] == \"quarterly-planning-board.png\"]") == "['"'$digest'"']" ]]' ||
  fail "the state file does not list the uploaded picture: $(state 's["files"]')"
wait_for '[[ $(state "[r[\"method\"] + \" \" + r[\"target\"].split(\"?\")[0] for r in s[\"requests\"]]") == *"POST /upload/drive/v3/files"* ]]' ||
  fail "the state file does not record the upload request"

permission=$(google -X POST -H "Content-Type: application/json" --data '{"role":"reader","type":"anyone"}' \
  "https://www.googleapis.com/drive/v3/files/$file_id/permissions")
[[ $permission == *'"id"'* ]] || fail "the share link's permission was not taken: $permission"
wait_for '[[ $(state "[p[\"fileId\"] for p in s[\"permissions\"]]") == "['"'$file_id'"']" ]]' ||
  fail "the state file does not record the permission: $(state 's["permissions"]')"

kill -0 "$cloud_pid" 2>/dev/null || fail "the stand-in ended: $(cat "$home/fake_cloud.out")"
token=$(google -X POST --data "grant_type=authorization_code&code=fake-code" "https://oauth2.googleapis.com/token")
[[ $token == *drive-access-token* ]] || fail "a second sign-in was not answered: $token"

((failures == 0)) || { echo "--- stand-in output"; cat "$home/fake_cloud.out"; exit 1; }
echo "cloud stand-in: all checks passed"
