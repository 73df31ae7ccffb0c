#!/usr/bin/env bash
# A 256 MiB verified model download (models_fetch: streamed, hashed while written, flushed, renamed),
# from its first progress event to its answer, as a ratio to `curl -so f && sha256sum f && sync f` of
# the same file from the same stand-in server in the same run (aim at most 1×); curl alone beside.
set -euo pipefail
build=$1
vx=$(realpath "$build/desktop/tools/vx-cmd/vx-cmd")
server_script=$(realpath "$(dirname "$0")/../desktop/tests/models/download_server.py")
home=$(mktemp -d)
server=0
trap 'kill $server 2>/dev/null; rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config
site=$home/site
mkdir -p "$site/files"
head -c 268435456 /dev/urandom >"$site/files/big.onnx"
python3 - "$site/files/big.onnx" "$home/manifest.json" <<'PY'
import hashlib, json, os, sys
digest = hashlib.sha256(open(sys.argv[1], "rb").read()).hexdigest()
entry = {"download": "big.onnx", "bytes": os.path.getsize(sys.argv[1]), "sha256": digest}
json.dump({"files": [entry], "bundles": {"speech": [], "subject": ["big.onnx"]}}, open(sys.argv[2], "w"))
PY
python3 "$server_script" "$site" &
server=$!
for _ in $(seq 200); do [[ -s $site/port ]] && break; sleep 0.05; done
origin=http://127.0.0.1:$(cat "$site/port")
export VX_TEST_SERVER=$origin VX_TEST_MODELS_MANIFEST=$home/manifest.json
address=$origin/api/desktop/models/big.onnx

seconds() { local start=$(date +%s.%N); "$@" >/dev/null; echo "$(date +%s.%N) - $start" | bc -l; }
curl_only() { curl -so "$home/fetched" "$address"; }
reference() { curl -so "$home/fetched" "$address" && sha256sum "$home/fetched" && sync "$home/fetched"; }
ours() {
  rm -rf "$XDG_DATA_HOME/com.vestrolux.desktop/models"
  "$vx" --session >"$home/transcript" <<'S'
models_fetch {"bundle":"subject"}
S
  awk '/event models:\/\/progress/ && !start {start=$1} /answer models_fetch null/ && start {done=$1}
       END {if (!done) exit 1; printf "%.3f\n", (done - start) / 1000}' "$home/transcript"
}
reference >/dev/null  # warms the page cache for both
ref_times=() our_times=() curl_times=()
for _ in 1 2 3; do
  curl_times+=("$(seconds curl_only)")
  ref_times+=("$(seconds reference)")
  our_times+=("$(ours)")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
ref=$(median "${ref_times[@]}")
ourt=$(median "${our_times[@]}")
curlt=$(median "${curl_times[@]}")
printf 'models_fetch of 256 MiB, verified and kept: %.3f s; curl -so + sha256sum + sync %.3f s (ratio %.2f, aim at most 1); curl alone %.3f s\n' \
  "$ourt" "$ref" "$(echo "$ourt / $ref" | bc -l)" "$curlt"
