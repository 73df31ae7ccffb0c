#!/usr/bin/env bash
# Subject masks from outside: vx-cmd with the real runtime and tiny stand-in models in a fresh HOME.
# The disc in four formats gives its mask, the rectangles none, a picture too large is refused, models
# that answer no usable mask fail with the model's text, and a mask holding its lease makes removal
# answer busy while it runs.
set -u
vx=$1
fixtures=$2
runtime=$3
home=$(mktemp -d)
session=
cleanup() { [[ -n $session ]] && kill "$session" 2>/dev/null; wait 2>/dev/null; rm -rf "$home"; }
trap cleanup EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config
data=$XDG_DATA_HOME/com.vestrolux.desktop
models=$data/models
media=$data/media
masks=$XDG_CACHE_HOME/com.vestrolux.desktop/subject-masks
log=$XDG_CACHE_HOME/com.vestrolux.desktop/logs/vestrolux.log
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Waits up to 60 s for a condition, without a fixed pause when it already holds.
wait_for() {
  for _ in $(seq 600); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}
mkdir -p "$models" "$media"
chmod 700 "$models"
cp "$fixtures"/disc.{png,jpg,gif,webp} "$fixtures"/{filled,framed,huge}.png "$media/"
for copy in half named slow; do cp "$fixtures/disc.png" "$media/$copy.png"; done
: >"$media/empty.png"

# The subject bundle in place: the runtime and one of the stand-in models, with a manifest of their bytes.
use_model() {
  [[ -f $models/onnxruntime-1.31.1-linux-x64.so ]] || cp "$runtime" "$models/onnxruntime-1.31.1-linux-x64.so"
  cp "$fixtures/$1" "$models/ben2-v1-fp16.onnx"
  python3 - "$models" "$home/manifest.json" <<'PY'
import hashlib, json, os, sys
def entry(name):
    data = open(os.path.join(sys.argv[1], name), "rb").read()
    return {"download": name, "bytes": len(data), "sha256": hashlib.sha256(data).hexdigest(), "from": "test"}
files = ["onnxruntime-1.31.1-linux-x64.so", "ben2-v1-fp16.onnx"]
json.dump({"files": [entry(n) for n in files], "bundles": {"speech": files[:1], "subject": files}},
          open(sys.argv[2], "w"))
PY
}
export VX_TEST_MODELS_MANIFEST=$home/manifest.json
answer_of() { sed -n "s/^[0-9]* \(answer\|failure\) subject_mask //p" <<<"$1" | sed -n "${2}p"; }

use_model mean.onnx
out=$("$vx" --session <<'S' 2>&1
@studio subject_mask {"file":"disc.png"}
@studio subject_mask {"file":"disc.jpg"}
@studio subject_mask {"file":"disc.gif"}
@studio subject_mask {"file":"disc.webp"}
@studio subject_mask {"file":"filled.png"}
@studio subject_mask {"file":"framed.png"}
@studio subject_mask {"file":"huge.png"}
@studio subject_mask {"file":"disc.png"}
@studio subject_mask {"file":"filled.png"}
@studio subject_mask {"file":"empty.png"}
S
)
# Each disc: its mask at the picture's size, grey 255 everywhere, opaque inside the edge, clear outside.
i=0
for picture in disc.png disc.jpg disc.gif disc.webp; do
  i=$((i + 1))
  mask=$masks/$picture-$(stat -c %s "$media/$picture")-$(($(stat -c %.3Y "$media/$picture" | tr -d .))).png
  [[ $(answer_of "$out" $i) == "\"$mask\"" ]] || fail "$picture: $(answer_of "$out" $i), wanted \"$mask\""
  [[ -f $mask ]] || { fail "$picture: no mask file"; continue; }
  read -r w h depth colour < <(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(26); print(*struct.unpack(">IIBB", d[16:26]))' "$mask")
  [[ "$w $h $depth $colour" == "1920 1080 8 4" ]] || fail "$picture: the mask is $w x $h, depth $depth, colour type $colour"
  pixels=$(convert "$mask" -format '%[fx:minima.r*255] %[fx:255*p{960,540}.a] %[fx:255*p{960,300}.a] %[fx:255*p{10,10}.a] %[fx:255*p{960,230}.a]' info:)
  [[ $pixels == "255 255 255 0 0" ]] || fail "$picture: grey minimum, alpha at the centre, inside, corner, outside: $pixels"
done
[[ $(grep -c 'subject: 1920x1080 in [0-9.]* s, cover 13.6%, straight [0-9.]*%, a subject' "$log") == 4 ]] ||
  fail "the mask lines: $(grep 'subject:' "$log")"
# Rectangles, filled or framed, are no subject: null and a marker, no mask.
for n in 5 6; do [[ $(answer_of "$out" $n) == null ]] || fail "rectangle $n: $(answer_of "$out" $n)"; done
ls "$masks"/filled.png-*.none "$masks"/framed.png-*.none >/dev/null 2>&1 || fail "no markers: $(ls "$masks")"
ls "$masks" | grep -q '^f.*\.png$' && fail "a rectangle got a mask"
[[ $(answer_of "$out" 7) == '{"kind":"invalid","message":"the picture could not be read (a picture of 100000 x 100000 pixels is too large)"}' ]] ||
  fail "the huge picture: $(answer_of "$out" 7)"
# Asked again: the same path, or null from the marker, without running the model (four mask lines above).
[[ $(answer_of "$out" 8) == "$(answer_of "$out" 1)" && $(answer_of "$out" 9) == null ]] ||
  fail "asked again: $(answer_of "$out" 8), $(answer_of "$out" 9)"
[[ $(answer_of "$out" 10) == '{"kind":"invalid","message":"the picture could not be read (the file is empty)"}' ]] ||
  fail "an empty picture: $(answer_of "$out" 10)"

# Models whose answer is no usable mask: the model's own text, and nothing left in the masks folder.
for row in "half-size.onnx half.png BEN2 answered a mask of [1, 1, 512, 512]" "named-mask.onnx named.png BEN2 gave no mask"; do
  read -r model picture why <<<"$row"
  use_model "$model"
  got=$("$vx" subject_mask "{\"file\":\"$picture\"}" 2>&1)
  [[ $got == "{\"kind\":\"capture\",\"message\":\"the on-device model could not run ($why)\"}" ]] || fail "$model: $got"
  ls "$masks" | grep -q "^$picture-" && fail "$model: a mask or marker was left"
done

# The model not there at its size: the download failure; a manifest without it: the file named as not
# listed. The files stay where they are, so the start-up leaves the runtime alone; the manifest is
# edited instead (with speech listing nothing, the runtime counts as a model of its own).
cp "$home/manifest.json" "$home/full.json"
edit_manifest() {
  python3 - "$home/manifest.json" "$1" <<'PY'
import json, sys
manifest = json.load(open(sys.argv[1]))
if sys.argv[2] == "longer":
    manifest["files"][1]["bytes"] += 1
else:
    manifest["files"] = manifest["files"][:1]
    manifest["bundles"] = {"speech": [], "subject": manifest["bundles"]["subject"]}
json.dump(manifest, open(sys.argv[1], "w"))
PY
}
edit_manifest longer
got=$("$vx" subject_mask '{"file":"half.png"}' 2>&1)
[[ $got == '{"kind":"download","message":"the subject model is not on this PC yet"}' ]] || fail "no model: $got"
cp "$home/full.json" "$home/manifest.json"
edit_manifest unlisted
got=$("$vx" subject_mask '{"file":"half.png"}' 2>&1)
[[ $got == '{"kind":"invalid","message":"ben2-v1-fp16.onnx is not a listed model file"}' ]] || fail "not listed: $got"
mv "$home/full.json" "$home/manifest.json"
[[ -f $models/ben2-v1-fp16.onnx && -f $models/onnxruntime-1.31.1-linux-x64.so ]] || fail "the model files went"

# A mask holding its lease: removal from outside answers busy while the slow model runs, and the
# files stay. Calls go in through a pipe, so removal is asked only once the runtime is loaded, which
# happens under the lease.
use_model slow.onnx
mkfifo "$home/calls"
"$vx" --session <"$home/calls" >"$home/answers" 2>&1 &
session=$!
exec 3>"$home/calls"
echo '@studio subject_mask {"file":"slow.png"} &' >&3
wait_for "grep -q onnxruntime-1.31.1 /proc/$session/maps 2>/dev/null" || fail "the runtime was not loaded"
echo 'models_remove' >&3
wait_for "grep -q ' models_remove ' '$home/answers'" || fail "no answer to the removal"
exec 3>&-
wait "$session"
session=
grep -q 'failure models_remove {"kind":"busy","message":"a model is in use; try again when it has finished"}' "$home/answers" ||
  fail "removal during a mask: $(cat "$home/answers")"
grep -q "answer subject_mask \"$masks/slow.png-" "$home/answers" || fail "the slow mask: $(cat "$home/answers")"
[[ -f $models/ben2-v1-fp16.onnx && -f $models/onnxruntime-1.31.1-linux-x64.so ]] || fail "removal took files while busy"

exit $((failures > 0))
