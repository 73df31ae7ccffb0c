#!/usr/bin/env bash
# Transcription from outside with the stand-in speech models: vx-cmd sessions as the studio window on a
# test manifest of the model files. The words and their times, progress told only to the caller, digital
# silence, a language the model lacks, a packet stamped far too late, cancel and start again, two jobs at
# once, removal while busy, the broken variants, a changed file, exit during a job, and no word of a
# transcript in the log.
set -uo pipefail
source "$(dirname "$0")/../media/session_lib.sh"
fixtures=$2
models=$data/models
mkdir -p "$own"

# The variant's files in the models folder and its manifest as the test manifest.
use_model() {
  rm -rf "$models"
  cp -rL "$fixtures/$1/models" "$models"
  export VX_TEST_MODELS_MANIFEST=$fixtures/$1/manifest.json
}
# The doneMs figures of one job's progress events, in order.
progress_of() { sed -n "s/^event transcribe:\/\/progress {\"doneMs\":\([0-9]*\),\"job\":\"$1\",\"totalMs\":\([0-9]*\)} to studio$/\1\/\2/p" "$out" | paste -sd' '; }

tone() { ffmpeg -nostdin -loglevel error -f lavfi -i "sine=f=440:d=$2:sample_rate=16000" -c:a aac "$own/$1" || fail "ffmpeg $1"; }
tone speech.mp4 3
# Long enough that a job is still running when the script acts on its first progress; PCM in a MOV
# file, since encoding twenty minutes of AAC costs more than the whole test.
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=f=440:d=1200:sample_rate=16000" -c:a pcm_s16le -f mov \
  "$own/long.mp4" || fail "ffmpeg long"
ffmpeg -nostdin -loglevel error -f lavfi -i anullsrc=r=48000:cl=stereo -t 10 -c:a aac "$own/silence.mp4" || fail "ffmpeg silence"
words='[{"startMs":0,"endMs":1000,"text":"hello"},{"startMs":1000,"endMs":2000,"text":"world"}]'

# The words and times; progress only to the caller; silence; a language the model lacks; two jobs at once.
use_model default
session <<'S'
@studio transcribe_authorize
@studio transcribe_start {"job":"s","file":"speech.mp4","language":"en"}
@studio transcribe_start {"job":"q","file":"silence.mp4","language":"en"}
@studio transcribe_start {"job":"x","file":"speech.mp4","language":"xx"}
@studio transcribe_start {"job":"one","file":"speech.mp4","language":"en"} &
@studio transcribe_start {"job":"two","file":"speech.mp4","language":"de"} &
wait
S
has 'answer transcribe_authorize "authorized"'
has "answer transcribe_start $words"
[[ $(progress_of s) == "3000/3000 3000/3000" ]] || fail "progress of the words: $(progress_of s)"
[[ $(progress_of q) == "1500/10000 3750/10000 5625/10000 7750/10000 10000/10000 10000/10000" ]] ||
  fail "progress of the silence: $(progress_of q)"
has 'failure transcribe_start {"kind":"unsupported","message":"xx cannot be recognised by this model"}'
[[ $(grep -c "^answer transcribe_start \[\]$" "$out") == 1 ]] || fail "the silence answers []: $(cat "$out")"
[[ $(grep -cxF "answer transcribe_start $words" "$out") == 3 ]] || fail "both jobs at once answer: $(cat "$out")"
[[ -n $(progress_of one) && -n $(progress_of two) ]] || fail "both jobs tell their progress"
grep '^event transcribe://progress' "$out" | grep -v ' to studio$' && fail "progress told to another window"

# A packet stamped 2^40 * 100 ns late (an 8 s track of 16 kHz AAC with one sample-time entry changed),
# with its edit list and without: the sound goes on where it was, so the answer is the untouched
# file's, at once, and the job's memory stays that of the untouched file of the same size. Each runs
# in a session of its own so that the process's peak resident size belongs to that one job.
peak_kb=0
# One job on $1 in a session of its own; its lines go to $out, the process's peak size in kB to peak_kb.
peak_of_job() {
  rm -f "$home/peak.in" "$home/peak.out"
  mkfifo "$home/peak.in"
  "$vx" --session <"$home/peak.in" >"$home/peak.out" &
  local pid=$!
  exec 8>"$home/peak.in"
  printf '@studio transcribe_start {"job":"p","file":"%s","language":"en"}\n' "$1" >&8
  local answered=0
  for _ in $(seq 1200); do
    grep -qE '^[0-9]+ (answer|failure) transcribe_start' "$home/peak.out" && answered=1 && break
    sleep 0.05
  done
  peak_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
  ((answered)) || kill -TERM "$pid"
  exec 8>&-
  wait "$pid"
  sed 's/^[0-9]* //' "$home/peak.out" >"$out"
  ((answered)) || fail "no answer for $1 within a minute"
}
late=$(dirname "$0")/late_packet.py
for edits in 1 0; do
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=f=440:d=8:sample_rate=16000" -c:a aac \
    -use_editlist "$edits" "$home/tone.mp4" || fail "ffmpeg tone"
  /usr/bin/python3 "$late" "$home/tone.mp4" "$own/even$edits.mp4" 60 1024 || fail "even timing"
  /usr/bin/python3 "$late" "$home/tone.mp4" "$own/late$edits.mp4" 60 $(((1 << 40) / 625)) || fail "late packet"
  [[ $(stat -c %s "$own/even$edits.mp4") == $(stat -c %s "$own/late$edits.mp4") ]] || fail "the two files differ in size"
  peak_of_job "even$edits.mp4"
  even_answer=$(grep '^answer transcribe_start ' "$out")
  even_peak=$peak_kb
  [[ -n $even_answer ]] || fail "the untouched file (edits $edits) has no answer: $(cat "$out")"
  peak_of_job "late$edits.mp4"
  late_answer=$(grep '^answer transcribe_start ' "$out")
  [[ $late_answer == "$even_answer" ]] ||
    fail "the late packet (edits $edits) changed the answer: ${late_answer:0:300} vs ${even_answer:0:300}"
  echo "peak resident size, edits $edits: $even_peak kB untouched, $peak_kb kB with the late packet"
  ((peak_kb <= even_peak + 64 * 1024)) ||
    fail "the late packet (edits $edits) peaked at $peak_kb kB against $even_peak kB for the untouched file"
done
grep -qF 'transcribe: stream 0 jumps past its end; its sound goes on where it was' "$log" ||
  fail "the jump past the end was not logged"

# Cancel, then the same id starts again; the id of a running job is refused, and so is removing the
# models meanwhile; cancelling a job that has ended answers false. A window that never ends its text
# stops at the token limit.
use_model no_eos
open_session
say '@studio transcribe_start {"job":"c","file":"long.mp4","language":"en"} &'
say 'wait transcribe://progress "job":"c" 60'
await 'waited transcribe://progress'
say 'models_remove'
await ' models_remove '
say '@studio transcribe_start {"job":"c","file":"speech.mp4","language":"en"}'
await 'is already running'
say '@studio transcribe_cancel {"job":"c"}'
await 'answer transcribe_cancel'
say 'wait'
await 'failure transcribe_start {"kind":"cancelled"'
say '@studio transcribe_start {"job":"c","file":"speech.mp4","language":"en"}'
await 'answer transcribe_start'
say '@studio transcribe_cancel {"job":"c"}'
await 'answer transcribe_cancel false'
close_session
has 'failure transcribe_start {"kind":"invalid","message":"transcription c is already running"}'
has 'failure models_remove {"kind":"busy","message":"a model is in use; try again when it has finished"}'
has 'answer transcribe_cancel true'
has 'failure transcribe_start {"kind":"cancelled","message":"transcription cancelled"}'
python3 - "$out" <<'PY' || fail "the token limit: $(grep '^answer transcribe_start' "$out" | cut -c1-300)"
import json, sys
line = next(l for l in open(sys.argv[1]) if l.startswith("answer transcribe_start "))
words = json.loads(line[len("answer transcribe_start "):])
assert len(words) == 224 and {w["text"] for w in words} == {"la"}, len(words)
assert words[0] == {"startMs": 0, "endMs": 120, "text": "la"}, words[0]
PY
[[ -f $models/whisper-base-v1-decoder-int8.onnx ]] || fail "removal took files while busy"

# Logits that are all not-a-number never win, so the window ends at once; the broken variants fail.
use_model nan_logits
session <<<'@studio transcribe_start {"job":"v","file":"speech.mp4","language":"en"}'
has 'answer transcribe_start []'
while IFS='|' read -r variant problem; do
  use_model "$variant"
  session <<<'@studio transcribe_start {"job":"v","file":"speech.mp4","language":"en"}'
  has "failure transcribe_start {\"kind\":\"capture\",\"message\":\"the on-device model could not run ($problem)\"}"
done <<'T'
no_logits|the decoder gave no logits
no_cache|the decoder gave no cache
no_cross_attention|the decoder gave no cross-attention
no_hidden_state|the encoder gave no hidden state
empty_batch|the decoder's cross-attention has an unexpected shape
short_positions|the decoder's cross-attention has an unexpected shape
T

# One changed byte in the decoder: still authorized by size, refused at the start and deleted.
use_model default
decoder=$models/whisper-base-v1-decoder-int8.onnx
python3 - "$decoder" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) // 2] ^= 0xFF
open(sys.argv[1], "wb").write(data)
PY
session <<'S'
@studio transcribe_authorize
@studio transcribe_start {"job":"d","file":"speech.mp4","language":"en"}
S
has 'answer transcribe_authorize "authorized"'
has 'failure transcribe_start {"kind":"verify","message":"whisper-base-v1-decoder-int8.onnx is not the expected file"}'
[[ ! -e $decoder ]] || fail "the changed decoder was kept"

# Stopped by SIGTERM in the middle of a job: the exit sequence ends it and the session exits with 0.
use_model no_eos
rm -f "$home/stop.in"
mkfifo "$home/stop.in"
"$vx" --session <"$home/stop.in" >"$home/stop.out" &
vx_pid=$!
exec 7>"$home/stop.in"
say '@studio transcribe_start {"job":"t","file":"long.mp4","language":"en"} &'
say 'wait transcribe://progress "job":"t" 60'
for _ in $(seq 400); do grep -q 'waited transcribe://progress' "$home/stop.out" && break; sleep 0.05; done
kill -TERM "$vx_pid"
wait "$vx_pid"
status=$?
exec 7>&-
sed 's/^[0-9]* //' "$home/stop.out" >"$out"
((status == 0)) || fail "the stopped session exited with $status"
has 'waited transcribe://progress "job":"t"'
has 'failure transcribe_start {"kind":"cancelled","message":"transcription cancelled"}'

# The log of every session above: counts and times, never the words.
[[ -s $log ]] || fail "no log at $log"
if grep -qiE 'hello|world' "$log"; then fail "transcript words in the log: $(grep -iE 'hello|world' "$log")"; fi

finish "transcription with the stand-in models"
