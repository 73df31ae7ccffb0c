#!/usr/bin/env bash
# Real speech through the real Whisper files: espeak-ng speaks known sentences with pauses between them
# (one longer than a 30 s window), the take is transcribed through transcribe_start, and the words are
# held against the text: word error rate at most 10 %, and each sentence's first word within 300 ms of
# where that sentence starts in the sound. The models come from the cache folder the fetch test filled.
set -uo pipefail
source "$(dirname "$0")/../media/session_lib.sh"
cache=$2
mkdir -p "$own" "$data"
ln -s "$cache/data/com.vestrolux.desktop/models" "$data/models"
unset VX_TEST_SERVER VX_TEST_MODELS_MANIFEST VX_TEST_WALLPAPERS

# The sentences, each spoken alone, its leading silence cut, placed after a pause; the places in ms.
python3 - "$home" <<'PY' || fail "making the speech"
import array, json, os, subprocess, sys, wave
home = sys.argv[1]
sentences = [
    "The morning train was late again, so we walked to the office together.",
    "Please send me the report before the meeting starts tomorrow afternoon.",
    "When the old bridge over the river was finally closed for repairs last spring, everyone in the "
    "small town had to drive for almost an hour around the hills to reach the market on the other side, "
    "and the farmers who sold their fruit and vegetables there every week found that many of their "
    "regular customers simply stopped coming, so the council decided to run a free bus across the dam "
    "twice a day until the work on the bridge was done.",
    "Thank you for listening, and have a good evening.",
]
rate, pause_ms = 16000, 1500
track, starts = array.array("h"), []
for index, text in enumerate(sentences):
    path = os.path.join(home, f"s{index}.wav")
    subprocess.run(["espeak-ng", "-v", "en-us", "-s", "150", "-w", path, text], check=True)
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", path, "-ar", str(rate), "-ac", "1",
                    path + ".16k.wav"], check=True)
    with wave.open(path + ".16k.wav") as spoken:
        samples = array.array("h", spoken.readframes(spoken.getnframes()))
    first = next(i for i, s in enumerate(samples) if abs(s) > 300)
    track.extend([0] * (rate * pause_ms // 1000))
    starts.append(len(track) * 1000 // rate)
    track.extend(samples[first:])
track.extend([0] * rate)
with wave.open(os.path.join(home, "speech.wav"), "wb") as out:
    out.setnchannels(1); out.setsampwidth(2); out.setframerate(rate); out.writeframes(track.tobytes())
json.dump({"sentences": sentences, "starts": starts, "ms": len(track) * 1000 // rate},
          open(os.path.join(home, "speech.json"), "w"))
PY
ffmpeg -nostdin -loglevel error -i "$home/speech.wav" -c:a aac -b:a 128k "$own/speech.mp4" || fail "ffmpeg speech"

session <<'S'
@studio transcribe_authorize
@studio transcribe_start {"job":"real","file":"speech.mp4","language":"en"}
S
answer=$(sed -n 's/^answer transcribe_start //p' "$out")
[[ -n ${VX_KEEP_ANSWER:-} ]] && printf "%s" "$answer" >"$VX_KEEP_ANSWER"
[[ -n $answer ]] || fail "no transcript: $(cat "$out")"
python3 - "$home/speech.json" "$answer" <<'PY' || fail "the transcript against the text"
import json, re, sys
known = json.load(open(sys.argv[1]))
words = json.loads(sys.argv[2])
norm = lambda text: re.sub(r"[^a-z0-9' ]", " ", text.lower()).split()
reference, first_of = [], []
for sentence in known["sentences"]:
    first_of.append(len(reference))
    reference += norm(sentence)
heard = []  # (word, start ms)
for word in words:
    heard += [(w, word["startMs"]) for w in norm(word["text"])]
# Word-level edit distance with its alignment.
n, m = len(reference), len(heard)
cost = [[0] * (m + 1) for _ in range(n + 1)]
for i in range(n + 1): cost[i][0] = i
for j in range(m + 1): cost[0][j] = j
for i in range(1, n + 1):
    for j in range(1, m + 1):
        cost[i][j] = min(cost[i - 1][j] + 1, cost[i][j - 1] + 1,
                         cost[i - 1][j - 1] + (reference[i - 1] != heard[j - 1][0]))
aligned, i, j = {}, n, m
while i > 0 and j > 0:
    if cost[i][j] == cost[i - 1][j - 1] + (reference[i - 1] != heard[j - 1][0]):
        aligned[i - 1] = j - 1; i, j = i - 1, j - 1
    elif cost[i][j] == cost[i - 1][j] + 1: i -= 1
    else: j -= 1
wer = cost[n][m] / n
print(f"word error rate {wer:.3f} over {n} words; heard: {' '.join(w for w, _ in heard)}")
ok = wer <= 0.10
for index, at in enumerate(first_of):
    start = known["starts"][index]
    if at not in aligned:
        print(f"sentence {index + 1}: its first word was not heard"); ok = False; continue
    got = heard[aligned[at]][1]
    print(f"sentence {index + 1}: starts at {start} ms, first word heard at {got} ms ({got - start:+d} ms)")
    if abs(got - start) > 300: ok = False
sys.exit(0 if ok else 1)
PY
grep -qF "The morning train" "$log" && fail "words of the transcript reached the log"
finish transcribe_real_speech
