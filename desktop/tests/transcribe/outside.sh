#!/usr/bin/env bash
# Transcription from outside, through vx-cmd sessions as the studio window, on a test manifest whose
# speech bundle is one small file: the refusals and their exact texts (the job registry left empty by
# each, so the same id starts again), the job argument read only as a text, a recording without sound,
# files that are not MP4, a pipe named like a recording, cancel, and whether the model is on disk.
set -uo pipefail
source "$(dirname "$0")/../media/session_lib.sh"
models=$data/models
mkdir -p "$own" "$models"
head -c 5000 /dev/urandom >"$home/s1.onnx"
python3 - "$home" <<'PY'
import hashlib, json, os, sys
home = sys.argv[1]
data = open(os.path.join(home, "s1.onnx"), "rb").read()
entry = {"download": "s1.onnx", "bytes": len(data), "sha256": hashlib.sha256(data).hexdigest(), "from": "test"}
json.dump({"files": [entry], "bundles": {"speech": ["s1.onnx"], "subject": []}},
          open(os.path.join(home, "manifest.json"), "w"))
PY
export VX_TEST_MODELS_MANIFEST=$home/manifest.json

# Recordings: pictures only, 7 bytes, Matroska, a pipe.
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=d=1:s=64x64:r=10 -c:v mpeg4 "$own/quiet.mp4" || fail "ffmpeg"
printf '\0\0\0\x08fty' >"$own/short.mp4"
ffmpeg -nostdin -loglevel error -f lavfi -i sine=d=1 -c:a libopus -f matroska "$own/sound.mp4" || fail "ffmpeg mkv"
mkfifo "$own/pipe.mp4"

# Without the model, then with it in the same run: the permission is looked at on every call.
open_session
say '@studio transcribe_authorize'
say '@studio transcribe_support'
say '@studio transcribe_start {"job":"a","file":"quiet.mp4","language":"en"}'
await 'failure transcribe_start'
cp "$home/s1.onnx" "$models/s1.onnx"
say '@studio transcribe_support'
await '"permission":"authorized"'
close_session
has 'answer transcribe_authorize "download"'
has 'failure transcribe_start {"kind":"permission","message":"the speech model is not on this PC yet"}'
[[ $(grep -c '^answer transcribe_support {"permission":"download",' "$out") == 1 ]] ||
  fail "the first support answer says download: $(grep transcribe_support "$out" | cut -c1-200)"

long_id=$(printf 'a%.0s' $(seq 65))
id64=$(printf 'b%.0s' $(seq 64))
long_language=$(printf 'x%.0s' $(seq 36))
session <<S
@studio transcribe_authorize
@studio transcribe_start {"job":"","file":"quiet.mp4","language":"en"}
@studio transcribe_start {"job":"$long_id","file":"quiet.mp4","language":"en"}
@studio transcribe_start {"job":"a_b","file":"quiet.mp4","language":"en"}
@studio transcribe_start {"job":"a.b","file":"quiet.mp4","language":"en"}
@studio transcribe_start {"job":"a","file":"quiet.mp4","language":"$long_language"}
@studio transcribe_start {"job":"a","file":"quiet.mp4","language":""}
@studio transcribe_start {"job":"a","file":"../quiet.mp4","language":"en"}
@studio transcribe_start {"job":"a","file":"gone.mp4","language":"en"}
@studio transcribe_start {"job":"a","file":"pipe.mp4","language":"en"}
@studio transcribe_start {"job":5,"file":"quiet.mp4","language":"en"}
@studio transcribe_cancel {"job":5}
@studio transcribe_start {"job":"a","file":"short.mp4","language":"en"}
@studio transcribe_start {"job":"a","file":"sound.mp4","language":"zh-Hans"}
@studio transcribe_cancel {"job":"a"}
@studio transcribe_start {"job":"$id64","file":"quiet.mp4","language":"haw"}
@studio transcribe_start {"job":"a","file":"quiet.mp4","language":"en"}
S
has 'answer transcribe_authorize "authorized"'
has 'failure transcribe_start {"kind":"invalid","message":"not a job id: "}'
has "failure transcribe_start {\"kind\":\"invalid\",\"message\":\"not a job id: $long_id\"}"
has 'failure transcribe_start {"kind":"invalid","message":"not a job id: a_b"}'
has 'failure transcribe_start {"kind":"invalid","message":"not a job id: a.b"}'
has "failure transcribe_start {\"kind\":\"invalid\",\"message\":\"not a language: $long_language\"}"
has 'failure transcribe_start {"kind":"invalid","message":"not a language: "}'
has 'failure transcribe_start {"kind":"invalid","message":"not a media file name: \"../quiet.mp4\""}'
has 'failure transcribe_start {"kind":"invalid","message":"no such file: gone.mp4"}'
has 'failure transcribe_start {"kind":"invalid","message":"no such file: pipe.mp4"}'
has 'rejected transcribe_start invalid args `job` for command `transcribe_start`: invalid type: integer `5`, expected a string'
has 'rejected transcribe_cancel invalid args `job` for command `transcribe_cancel`: invalid type: integer `5`, expected a string'
has 'failure transcribe_start {"kind":"unsupported","message":"this video'"'"'s format cannot be transcribed"}'
has 'answer transcribe_cancel false'
has 'answer transcribe_start []'
lacks 'already running'
lacks 'event transcribe://progress'
[[ $(grep -c 'answer transcribe_start \[\]' "$out") == 2 ]] || fail "both sound-free starts answer []: $(cat "$out")"
[[ $(grep -c 'this video.s format cannot be transcribed' "$out") == 2 ]] || fail "7 bytes and Matroska: $(cat "$out")"
[[ -p $own/pipe.mp4 ]] || fail "the pipe was touched"

# A recording left in the previous captures folder is transcribed from there.
picked=$home/picked
mkdir -p "$picked"
session <<S
picked $picked
@settings media_folder_use {"path":"$picked"}
media_folder_previous
@studio transcribe_start {"job":"p","file":"quiet.mp4","language":"en"}
@studio transcribe_start {"job":"p","file":"short.mp4","language":"en"}
S
has "answer media_folder_previous \"$own\""
has 'answer transcribe_start []'
has 'failure transcribe_start {"kind":"unsupported","message":"this video'"'"'s format cannot be transcribed"}'

# Languages: the default from the locale environment, 99 names in the person's language.
support() { env -u LC_ALL -u LC_MESSAGES -u LANGUAGE "$@" "$vx" transcribe_support 2>&1; }
check_support() {
  python3 -c '
import json, sys
reply = json.loads(sys.argv[1]); want = None if sys.argv[2] == "null" else sys.argv[2]
assert reply["permission"] == "authorized", reply["permission"]
assert reply["defaultLanguage"] == want, reply["defaultLanguage"]
assert len(reply["languages"]) == 99 and all(l["onDevice"] for l in reply["languages"])
names = {l["id"]: l["name"] for l in reply["languages"]}
assert not sys.argv[3] or names["de"] == sys.argv[3], names["de"]
' "$1" "$2" "$3" || fail "support for $2: $1"
}
check_support "$(support LANG=pt_BR.UTF-8)" pt alemão
check_support "$(support LANG=C)" en German
check_support "$(support LANG=en_GB.UTF-8 LANGUAGE=de)" de Deutsch
check_support "$(support LANG=yue_HK)" null ""

finish "transcription from outside"
