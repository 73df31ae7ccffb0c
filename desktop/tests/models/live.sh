#!/usr/bin/env bash
# A model download in the running program, ended from outside: SIGTERM mid-download runs the exit
# steps, which stop the download and delete its .part; kill -9 leaves the .part behind, and the next
# start's set-up sweeps it away before it is done.
set -uo pipefail
host=$1
pages=$2
here=$(dirname "$0")
source "$here/../x11_session.sh"
export XDG_CONFIG_HOME=$home/config
trap 'kill ${program:-} ${server:-} 2>/dev/null; rm -rf "$home"' EXIT
models=$XDG_DATA_HOME/com.vestrolux.desktop/models
serve=$home/server
mkdir -p "$serve/files" "$home/pages"
cp -r "$pages/." "$home/pages/"
cp "$here/../../../tests/support/pages/common.js" "$home/pages/"

# A subject bundle of small files, served slowly so that every run stops it midway.
head -c 2000000 /dev/urandom >"$serve/files/rt.so"
head -c 2000000 /dev/urandom >"$serve/files/b1.onnx"
python3 - "$serve" "$home/manifest.json" <<'PY'
import hashlib, json, os, sys
def entry(name):
    data = open(os.path.join(sys.argv[1], "files", name), "rb").read()
    return {"download": name, "bytes": len(data), "sha256": hashlib.sha256(data).hexdigest(), "from": "test"}
files = ["rt.so", "b1.onnx"]
json.dump({"files": [entry(n) for n in files], "bundles": {"speech": files, "subject": files}}, open(sys.argv[2], "w"))
PY
touch "$serve/slow"
python3 "$here/download_server.py" "$serve" &
server=$!
wait_for "[[ -s $serve/port ]]" || fail "the server did not start"
export VX_TEST_SERVER=http://127.0.0.1:$(cat "$serve/port") VX_TEST_MODELS_MANIFEST=$home/manifest.json
export VX_TEST_PAGES=$home/pages

parts() { ls -A "$models" 2>/dev/null | grep '\.part$'; }
start_program() {
  printf 'const scenario = "%s";\n' "$1" >"$home/pages/scenario.js"
  : 2>/dev/null >"$log"
  "$host" >>"$home/program.out" 2>&1 &
  program=$!
}
# Starts a fetch and waits until its .part holds some bytes.
start_fetch() {
  start_program fetch
  wait_for '[[ -n $(parts) && -s $models/$(parts | head -1) ]] || ! kill -0 $program 2>/dev/null' ||
    fail "$1: no download began"
  [[ -n $(parts) ]] || fail "$1: the program ended before its download: $(cat "$home/program.out")"
}

# SIGTERM: a clean exit, no .part, the connection closed.
start_fetch SIGTERM
kill -TERM "$program"
wait "$program"
code=$?
[[ $code == 0 ]] || fail "SIGTERM: exit code $code"
[[ -z $(parts) ]] || fail "SIGTERM left $(parts)"
wait_for 'grep -q "\"closed\": \"/api/desktop/models/rt.so\"" "$serve/requests"' || fail "SIGTERM: the connection stayed open"
[[ ! -e $models/rt.so ]] || fail "SIGTERM: a file was kept unfinished"

# kill -9: the .part stays; the next start sweeps it during its set-up.
start_fetch "kill -9"
kill -KILL "$program"
wait "$program" 2>/dev/null
left=$(parts)
[[ -n $left ]] || fail "kill -9 left no .part"
start_program idle
wait_for 'in_log "setup: done" || ! kill -0 $program 2>/dev/null' || fail "the next start did not finish its set-up"
in_log "setup: done" || fail "the next start ended: $(cat "$home/program.out")"
[[ -z $(parts) ]] || fail "the next start left $(parts)"
kill -TERM "$program"
wait "$program"
program=
finish "models live"
