#!/usr/bin/env bash
# update_install of a 64 MiB artifact, from the command until the state says "ready" (downloaded,
# verified and kept), as a ratio to `curl -so` of the same artifact plus `minisign -Vm` of it, against
# the same stand-in server in the same run (aim about 1×). The time comes from vx-cmd's transcript,
# so start-up and exit are not counted.
set -euo pipefail
build=$1
vx=$(realpath "$build/desktop/tools/vx-cmd/vx-cmd")
server_script=$(realpath "$(dirname "$0")/../desktop/tests/updates/live_server.py")
home=$(mktemp -d)
server=0
trap 'kill $server 2>/dev/null; rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config
site=$home/site
mkdir -p "$site"
head -c 67108864 /dev/urandom >"$site/artifact.tar.gz"
minisign -G -W -p "$home/key.pub" -s "$home/key.sec" >/dev/null
# Signed under its release name, which minisign's trusted comment carries with the version.
cp "$site/artifact.tar.gz" "$home/Vestrolux_1.0.0_x86_64.tar.gz"
minisign -S -s "$home/key.sec" -m "$home/Vestrolux_1.0.0_x86_64.tar.gz" -x "$home/artifact.minisig" </dev/null >/dev/null
python3 "$server_script" "$site" &
server=$!
for _ in $(seq 200); do [[ -s $site/port ]] && break; sleep 0.05; done
origin=http://127.0.0.1:$(cat "$site/port")
python3 - "$site/answer.json" "$origin" "$home/artifact.minisig" <<'PY'
import base64, json, sys
signature = base64.b64encode(open(sys.argv[3], "rb").read()).decode()
json.dump({"version": "1.0.0", "url": sys.argv[2] + "/artifact.tar.gz", "signature": signature}, open(sys.argv[1], "w"))
PY
export VX_TEST_SERVER=$origin VX_TEST_UPDATER_KEY=$(base64 -w0 <"$home/key.pub")

seconds() { local start=$(date +%s.%N); "$@" >/dev/null; echo "$(date +%s.%N) - $start" | bc -l; }
reference() {
  curl -so "$home/fetched" "$origin/artifact.tar.gz"
  minisign -Vm "$home/fetched" -x "$home/artifact.minisig" -p "$home/key.pub" -q
}
ours() {
  rm -rf "$XDG_CACHE_HOME/com.vestrolux.desktop/updates"
  "$vx" --session >"$home/transcript" <<'S'
update_check_now
wait update://state "phase":"available" 30
update_install
wait update://state "phase":"ready" 300
S
  awk '/answer update_install/ && !start {start=$1} /"phase":"ready"/ && start && !done {done=$1}
       END {if (!done) exit 1; printf "%.3f\n", (done - start) / 1000}' "$home/transcript"
}
reference >/dev/null  # warms the page cache for both
ref_times=() our_times=()
for _ in 1 2 3; do
  ref_times+=("$(seconds reference)")
  our_times+=("$(ours)")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
ref=$(median "${ref_times[@]}")
ourt=$(median "${our_times[@]}")
printf 'update_install of 64 MiB to ready: %.3f s; curl -so + minisign -Vm %.3f s (ratio %.2f, aim about 1)\n' \
  "$ourt" "$ref" "$(echo "$ourt / $ref" | bc -l)"
