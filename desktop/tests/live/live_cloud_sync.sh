#!/usr/bin/env bash
# Project Sync between two HOMEs through the real core and pages, against the Drive stand-in reached
# through the test proxy: device A pushes a recording with five companions and its edits, device B pulls
# it (compared byte for byte), A pushes an edit (only the edits and the manifest go up), B's own edit
# then answers `conflict` and leaves the cloud as it was, and A uploads the recording with a link anyone
# can view, then once more with no link (no permission is asked for). A third device's pull cut after
# two companions leaves its files as they were. Each phase is one start of the program with the studio fixture page ("cloudsync=<phase>").
# Arguments: the live host, the fake cloud program. VX_KEEP=1 keeps both HOMEs and the stand-in's record.
set -uo pipefail
host=$1
fake_cloud=$2
source "$(dirname "$0")/../x11_session.sh"
trap 'kill -9 ${program:-} 2>/dev/null; kill -TERM ${cloud_pid:-} 2>/dev/null; if [[ -n ${VX_KEEP:-} ]]; then echo "kept $root"; else rm -rf "$root"; fi' EXIT
root=$home

cloud=$root/cloud
"$fake_cloud" "$cloud" >"$root/fake_cloud.out" 2>&1 &
cloud_pid=$!
wait_for '[[ -s $cloud/ports ]]' || { fail "the cloud stand-in did not start"; finish "live cloud sync"; }
proxy_port=$(awk '$1 == "proxy" {print $2}' "$cloud/ports")
export VX_TEST_WEB_PROXY=http://127.0.0.1:$proxy_port VX_TEST_WEB_PROXY_CERT=$cloud/cert.pem
export VX_TEST_WEB_PROXY_HOSTS=accounts.google.com,oauth2.googleapis.com,openidconnect.googleapis.com,www.googleapis.com

state() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$cloud/state.json" 2>/dev/null; }
requests() { state "len(s['requests'])"; }

# One start of the program as device $1 running phase $2; the phase's LIVE line is checked.
phase() {
  local device=$1 name=$2
  export HOME=$root/$device XDG_DATA_HOME=$root/$device/data XDG_CACHE_HOME=$root/$device/cache
  log=$XDG_CACHE_HOME/com.vestrolux.desktop/logs/vestrolux.log
  mkdir -p "$XDG_DATA_HOME/com.vestrolux.desktop/media"
  VX_LIVE_STUDIO_QUERY="cloudsync=$name" "$host" >>"$root/program-$device.out" 2>&1 &
  program=$!
  wait_for "in_log 'LIVE cloud-' || ! kill -0 $program 2>/dev/null" 1200 || fail "phase $name did not finish"
  in_log "LIVE cloud-$name ok" || fail "phase $name: $(grep -o 'LIVE cloud-.*' "$log" | tail -1)"
  end_program
  rm -f "$log"
}
media_of() { echo "$root/$1/data/com.vestrolux.desktop/media"; }

phase a push
pushed=$(requests)
phase b pull
for file in rec-live-sync.mp4 rec-live-sync.cam.webm rec-live-sync.telemetry.json rec-live-sync.video-src-a rec-live-sync.audio-voice-1; do
  cmp -s "$(media_of a)/$file" "$(media_of b)/$file" || fail "$file did not arrive byte for byte"
done
[[ $(state "[r['range'] for r in s['requests'] if r['method']=='PUT'][:2]") == "['bytes 0-10485759/12583245', 'bytes 10485760-12583244/12583245']" ]] ||
  fail "the recording did not go up in a resumable session: $(state "[r['range'] for r in s['requests'] if r['method']=='PUT']")"

# Device C, with an older copy of two files, pulls while the downloads are cut after two companions:
# its files are as they were (a piece left half-written is a hidden .partial file the media folder clears).
files_of() { (cd "$(media_of "$1")" && for f in $(ls -A | grep -v '\.partial$' | sort); do echo "$f $(sha256sum <"$f" | cut -d' ' -f1)"; done); }
phase c seed-old
kept=$(files_of c)
echo 2 >"$cloud/cut-downloads"
phase c pull-cut
rm -f "$cloud/cut-downloads"
[[ $(files_of c) == "$kept" ]] || fail "a cut pull changed the local project: $(files_of c)"

before=$(requests)
phase a edit-push
# What the edit's push wrote: replaced or new file contents only, by the files' names.
written=$(state "sorted({f['name'] for r in s['requests'][$before:] if r['target'].startswith('/upload/') for f in s['files'] if r['target'].split('?')[0].endswith('/' + f['id'])} | {'new' for r in s['requests'][$before:] if r['target'].startswith('/upload/drive/v3/files?')})")
[[ $written == "['project.json', 'state.json']" ]] || fail "a push after an edit wrote more than the edits and the manifest: $written"

manifest_before=$(state "[f['sha256'] for f in s['files'] if f['name'] == 'project.json']")
phase b conflict
[[ $(state "[f['sha256'] for f in s['files'] if f['name'] == 'project.json']") == "$manifest_before" ]] ||
  fail "a conflicting push changed the cloud's manifest"

phase a upload
[[ $(state "[p['body'] for p in s['permissions']]") == "[{'role': 'reader', 'type': 'anyone'}]" ]] ||
  fail "the upload's link is not for anyone to view: $(state "s['permissions']")"
[[ $(state "[f['sha256'] for f in s['files'] if f['name'] == 'Sync demo.mp4']") == "['$(sha256sum "$(media_of a)/rec-live-sync.mp4" | cut -d' ' -f1)']" ]] ||
  fail "the uploaded recording is not the file's bytes"
permissions_before=$(state "len(s['permissions'])")
phase a upload-private
[[ $(state "len(s['permissions'])") == "$permissions_before" ]] || fail "an upload with no link asked for a permission"
[[ $(state "[f['name'] for f in s['files'] if f['name'] == 'Private demo.mp4']") == "['Private demo.mp4']" ]] ||
  fail "the upload with no link did not arrive"
[[ $(state "[t for t in s['tunnels'] if t.startswith('refused') and 'google' in t]") == "[]" ]] ||
  fail "a Google host was not routed to the stand-in"
home=$root
finish "live cloud sync"
