#!/usr/bin/env bash
# The speech bundle fetched through the program from where its files were published (no test server,
# the built-in manifest), once per build tree: the later real-model tests share the cache folder.
# A bundle already complete there is only checked. The time the download took goes to downloads.txt,
# which `make bench` prints.
set -uo pipefail
vx=$1
cache=$2
mkdir -p "$cache/home"
export HOME=$cache/home XDG_DATA_HOME=$cache/data XDG_CACHE_HOME=$cache/home/cache XDG_CONFIG_HOME=$cache/home/config
unset VX_TEST_SERVER VX_TEST_MODELS_MANIFEST VX_TEST_WALLPAPERS
status=$("$vx" models_status 2>&1)
if [[ $status == *'"speech":{"kept":true'* ]]; then
  echo "the speech bundle is already in $cache"
else
  started=$(date +%s.%N)
  got=$("$vx" models_fetch '{"bundle":"speech"}' 2>&1)
  ended=$(date +%s.%N)
  [[ $(tail -n1 <<<"$got") == null ]] || { echo "FAIL: models_fetch speech: $got"; exit 1; }
  seconds=$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }')
  bytes=$(du -sb "$XDG_DATA_HOME/com.vestrolux.desktop/models" | cut -f1)
  echo "speech bundle: $bytes bytes from the public origins in $seconds s" | tee "$cache/downloads.txt"
  status=$("$vx" models_status 2>&1)
fi
[[ $status == *'"speech":{"kept":true'* ]] || { echo "FAIL: after the fetch: $status"; exit 1; }
# Each file proven against its row when a job opens it; here every byte is checked once more.
python3 - "$XDG_DATA_HOME/com.vestrolux.desktop/models" "$(dirname "$0")/../../src/models/manifest.json" <<'PY' || exit 1
import hashlib, json, os, sys
folder, manifest = sys.argv[1], json.load(open(sys.argv[2]))
rows = {row["download"]: row for row in manifest["files"]}
for name in manifest["bundles"]["speech"]:
    data = open(os.path.join(folder, name), "rb").read()
    if len(data) != rows[name]["bytes"] or hashlib.sha256(data).hexdigest() != rows[name]["sha256"]:
        sys.exit(f"FAIL: {name} is not its row's file")
print("every speech file matches its row")
PY
