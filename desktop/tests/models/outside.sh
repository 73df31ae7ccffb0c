#!/usr/bin/env bash
# From outside with vx-cmd in a fresh HOME against a stand-in server on 127.0.0.1: a bundle fetched,
# status, removal, a stopped download, the start-up sweep, and wallpapers fetched and listed.
set -u
vx=$1
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d)
server_pid=
cleanup() { [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$home"; }
trap cleanup EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config
data=$XDG_DATA_HOME/com.vestrolux.desktop
models=$data/models
serve=$home/server
mkdir -p "$serve/files"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
same() { [[ $1 == "$2" ]] || fail "$3: got [$1], wanted [$2]"; }

# The test manifest and catalogue: the shipped shape with small files of our own.
head -c 300000 /dev/urandom >"$serve/files/rt.so"
echo "licence" >"$serve/files/rt-LICENSE.txt"
echo "notices" >"$serve/files/rt-Notices.txt"
head -c 200000 /dev/urandom >"$serve/files/s1.onnx"
head -c 150000 /dev/urandom >"$serve/files/b1.onnx"
head -c 5000 /dev/urandom >"$serve/files/tidal-silk.webp"
head -c 3000 /dev/urandom >"$serve/files/cobalt-flow.webp"
head -c 2000 /dev/urandom >"$serve/files/long.webp"
python3 - "$serve" "$home" <<'PY'
import hashlib, json, os, sys
serve, home = sys.argv[1], sys.argv[2]
def entry(name):
    data = open(os.path.join(serve, "files", name), "rb").read()
    return {"download": name, "bytes": len(data), "sha256": hashlib.sha256(data).hexdigest(), "from": "test"}
shared = ["rt.so", "rt-LICENSE.txt", "rt-Notices.txt"]
manifest = {"files": [entry(n) for n in shared + ["s1.onnx", "b1.onnx"]],
            "bundles": {"speech": shared + ["s1.onnx"], "subject": shared + ["b1.onnx"]}}
json.dump(manifest, open(os.path.join(home, "manifest.json"), "w"))
# "long.webp" is served one byte longer than its row says.
long = open(os.path.join(serve, "files", "long.webp"), "rb").read()[:-1]
json.dump([entry("tidal-silk.webp"), entry("cobalt-flow.webp"),
           {"download": "long.webp", "bytes": len(long), "sha256": hashlib.sha256(long).hexdigest()},
           {"download": "glacier-veil.webp", "bytes": 9, "sha256": "0" * 64}],
          open(os.path.join(home, "wallpapers.json"), "w"))
PY
python3 "$here/download_server.py" "$serve" &
server_pid=$!
for _ in $(seq 200); do [[ -f $serve/port ]] && break; sleep 0.05; done
export VX_TEST_SERVER=http://127.0.0.1:$(cat "$serve/port")
export VX_TEST_MODELS_MANIFEST=$home/manifest.json VX_TEST_WALLPAPERS=$home/wallpapers.json
size() { stat -c %s "$serve/files/$1"; }
shared=$(($(size rt.so) + $(size rt-LICENSE.txt) + $(size rt-Notices.txt)))
speech=$((shared + $(size s1.onnx)))
subject=$((shared + $(size b1.onnx)))

same "$("$vx" models_status 2>&1)" \
  "{\"speech\":{\"kept\":false,\"bytes\":$speech,\"onDisk\":0},\"subject\":{\"kept\":false,\"bytes\":$subject,\"onDisk\":0},\"onDisk\":0}" \
  "nothing downloaded"
same "$("$vx" models_cancel '{"bundle":"speech"}' 2>&1)" false "a cancel with nothing in flight"
same "$("$vx" models_fetch '{"bundle":"video"}' 2>&1)" \
  'invalid args `bundle` for command `models_fetch`: unknown variant `video`, expected `speech` or `subject`' "an unknown bundle word"

# A bundle fetched: events from 0 to the total, the files byte for byte, no .part.
out=$("$vx" --session <<S 2>&1
models_fetch {"bundle":"subject"}
S
)
grep -q '^[0-9]* answer models_fetch null' <<<"$out" || fail "subject fetched: $out"
grep -q "event models://progress {\"bundle\":\"subject\",\"received\":0,\"total\":$subject}" <<<"$out" || fail "first event: $out"
grep -q "event models://progress {\"bundle\":\"subject\",\"received\":$subject,\"total\":$subject}" <<<"$out" || fail "last event: $out"
for f in rt.so rt-LICENSE.txt rt-Notices.txt b1.onnx; do cmp -s "$serve/files/$f" "$models/$f" || fail "$f differs"; done
ls -A "$models" | grep -q '\.part$' && fail "a .part was left"
same "$(stat -c %a "$models")" 700 "the models folder's mode"
grep -q 'models: kept subject' "$XDG_CACHE_HOME/com.vestrolux.desktop/logs/vestrolux.log" || fail "no kept line"
grep -q '"acceptEncoding": null' "$serve/requests" || fail "an Accept-Encoding was sent"
same "$("$vx" models_status 2>&1)" \
  "{\"speech\":{\"kept\":false,\"bytes\":$speech,\"onDisk\":$shared},\"subject\":{\"kept\":true,\"bytes\":$subject,\"onDisk\":$subject},\"onDisk\":$subject}" \
  "subject downloaded"

# A stopped download: cancelled answer, the connection closed, no .part; the retry starts afresh.
touch "$serve/slow"
out=$("$vx" --session <<S 2>&1
models_fetch {"bundle":"speech"} &
wait models://progress "received" 10
sleep 300
models_cancel {"bundle":"speech"}
wait
S
)
grep -q 'answer models_cancel true' <<<"$out" || fail "cancel: $out"
grep -q 'failure models_fetch {"kind":"cancelled","message":"the download was stopped"}' <<<"$out" || fail "stopped fetch: $out"
ls -A "$models" | grep -q '\.part$' && fail "a .part was left after the cancel"
grep -q '"closed": "/api/desktop/models/s1.onnx"' "$serve/requests" || sleep 1
grep -q 'models: speech: Cancelled' "$XDG_CACHE_HOME/com.vestrolux.desktop/logs/vestrolux.log" || fail "no cancel line"
rm "$serve/slow"
# The retry, asked twice at once: one download, both answered, one line saying it was kept.
out=$("$vx" --session <<S 2>&1
models_fetch {"bundle":"speech"} &
models_fetch {"bundle":"speech"} &
wait
S
)
same "$(grep -c '^[0-9]* answer models_fetch null' <<<"$out")" 2 "the retry asked twice: $out"
same "$(grep -c 'models: kept speech' "$XDG_CACHE_HOME/com.vestrolux.desktop/logs/vestrolux.log")" 1 "kept lines"
same "$(grep -c '"path": "/api/desktop/models/rt.so"' "$serve/requests")" 1 "the runtime fetched once"
same "$(grep -c '"path": "/api/desktop/models/s1.onnx"' "$serve/requests")" 2 "s1 fetched again once after the cancel"

# The start-up sweep, then removal.
touch "$models/.s1.onnx.0d1f0b4e-5c2a-4c4e-9d7b-2b9e7c4f7a11.part" "$models/keep.part"
"$vx" models_status >/dev/null 2>&1
same "$(ls -A "$models" | grep part)" keep.part "the start-up sweep"
rm "$models/keep.part"
same "$("$vx" models_remove 2>&1)" null "removal"
[[ -e $models ]] && fail "the models folder stayed: $(ls -A "$models")"
mkdir -p "$models" && cp "$serve/files/rt-LICENSE.txt" "$models/"
"$vx" models_status >/dev/null 2>&1
[[ -e $models ]] && fail "a licence alone was left at start-up"

# Wallpapers: fetched once, listed, refused by name, and a file that does not verify.
same "$("$vx" wallpaper_list 2>&1)" '[]' "no wallpapers"
same "$("$vx" wallpaper_fetch '{"file":"tidal-silk.webp"}' 2>&1 | tail -1)" null "a wallpaper fetched"
cmp -s "$serve/files/tidal-silk.webp" "$data/wallpapers/tidal-silk.webp" || fail "the wallpaper differs"
same "$("$vx" wallpaper_list 2>&1)" '["tidal-silk.webp"]' "one wallpaper"
# On disk: null without asking the server and without an event.
out=$("$vx" --session <<<'wallpaper_fetch {"file":"tidal-silk.webp"}' 2>&1)
grep -q '^[0-9]* answer wallpaper_fetch null' <<<"$out" && ! grep -q 'event ' <<<"$out" || fail "on disk: $out"
same "$(grep -c '"path": "/api/desktop/wallpapers/tidal-silk.webp"' "$serve/requests")" 1 "a wallpaper on disk asked for"
# Two pages at once: one request, both null, a body in one piece gives exactly the first and last events.
cobalt=$(stat -c %s "$serve/files/cobalt-flow.webp")
out=$("$vx" --session <<S 2>&1
wallpaper_fetch {"file":"cobalt-flow.webp"} &
wallpaper_fetch {"file":"cobalt-flow.webp"} &
wait
S
)
same "$(grep -c '^[0-9]* answer wallpaper_fetch null' <<<"$out")" 2 "two pages at once: $out"
same "$(grep -c '"path": "/api/desktop/wallpapers/cobalt-flow.webp"' "$serve/requests")" 1 "one request for two pages"
same "$(grep 'event wallpaper://progress' <<<"$out" | sed 's/^[0-9]* //' | tr '\n' ' ')" \
  "event wallpaper://progress {\"file\":\"cobalt-flow.webp\",\"received\":0,\"total\":$cobalt} event wallpaper://progress {\"file\":\"cobalt-flow.webp\",\"received\":$cobalt,\"total\":$cobalt} " \
  "the events of one piece"
# One byte more than the row: invalid, no file, no .part.
same "$("$vx" wallpaper_fetch '{"file":"long.webp"}' 2>&1 | tail -1)" \
  '{"kind":"invalid","message":"long.webp is larger than expected"}' "a wallpaper one byte longer"
ls -A "$data/wallpapers" | grep -q 'long\.webp' && fail "long.webp left: $(ls -A "$data/wallpapers")"
# Files that are no catalogue download, and a leftover .part the start-up sweeps, are not listed.
touch "$data/wallpapers/other.webp" "$data/wallpapers/.glacier-veil.webp.0d1f0b4e-5c2a-4c4e-9d7b-2b9e7c4f7a11.part"
same "$("$vx" wallpaper_list 2>&1)" '["cobalt-flow.webp","tidal-silk.webp"]' "the list beside other files"
same "$(ls -A "$data/wallpapers" | grep -c part)" 0 "the wallpaper sweep"
rm "$data/wallpapers/other.webp" "$data/wallpapers/cobalt-flow.webp"
same "$("$vx" wallpaper_fetch '{"file":"27-Golden-Gate-Bridge.jpg"}' 2>&1)" \
  '{"kind":"invalid","message":"not a Vestrolux wallpaper: 27-Golden-Gate-Bridge.jpg"}' "not a wallpaper"
same "$("$vx" wallpaper_fetch '{"file":"glacier-veil.webp"}' 2>&1)" \
  '{"kind":"network","message":"the server answered 404 Not Found"}' "a wallpaper the server lacks"

# A full disk: io with the system's text; the files finished before stay. A small tmpfs over the
# models folder in a mount namespace of its own (root only).
rm -rf "$models"
mkdir -p "$models"
if unshare -m true 2>/dev/null; then
  out=$(unshare -m bash -c 'mount -t tmpfs -o size=320k tmpfs "$1" && "$2" models_fetch "{\"bundle\":\"speech\"}" 2>&1 | tail -1; ls -A "$1"' \
    _ "$models" "$vx")
  same "$(head -1 <<<"$out")" '{"kind":"io","message":"No space left on device (os error 28)"}' "a full disk"
  same "$(tail -n +2 <<<"$out" | sort | tr '\n' ' ')" "rt-LICENSE.txt rt-Notices.txt rt.so " "files kept on a full disk"
fi

# Nobody listening: network, and no address in the text.
export VX_TEST_SERVER=http://127.0.0.1:1
out=$("$vx" models_fetch '{"bundle":"subject"}' 2>&1 | tail -1)
[[ $out == '{"kind":"network",'* && $out != *'127.0.0.1:1/'* ]] || fail "refused connection: $out"

exit $((failures > 0))
