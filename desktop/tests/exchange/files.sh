#!/usr/bin/env bash
# Opened and imported files, the sound-track probe, shared copies and the share sheet from outside.
set -uo pipefail
source "$(dirname "$0")/../media/session_lib.sh"

files=$home/files
mkdir -p "$files/x.mp4"
session <<<''
printf 'picture' >"$files/a.PNG"
printf 'notes' >"$files/notes.txt"
: >"$files/empty.mp4"
printf 'movie' >"$files/clip.mp4"

# --- opened files and their import -------------------------------------------------------------------------
cd "$files" || exit 1
"$vx" --session "$files/a.PNG" notes.txt missing.mp4 x.mp4 clip.mp4 <<S | sed -u 's/^[0-9]* //' >"$out"
file_take_opened
file_take_opened
file_import {"token":"pick-2","name":"one.mp4"}
file_import {"token":"pick-2","name":"two.mp4"}
file_import {"token":"pick-9","name":".bad"}
file_import {"token":"pick-1","name":"../x.png"}
S
cd - >/dev/null || exit 1
# The files that cannot be opened are named with why, after the ones that can.
has "answer file_take_opened [{\"token\":\"pick-1\",\"name\":\"a.PNG\",\"path\":\"$files/a.PNG\",\"bytes\":7},{\"token\":\"pick-2\",\"name\":\"clip.mp4\",\"path\":\"$files/clip.mp4\",\"bytes\":5},{\"refused\":\"notes.txt is neither a video nor a picture Vestrolux can open.\"},{\"refused\":\"missing.mp4 was not opened: there is no such file.\"},{\"refused\":\"x.mp4 was not opened: it is a folder, not a file.\"}]"
has 'answer file_take_opened []'
has 'answer file_import 5'
has 'failure file_import {"kind":"invalid","message":"not a picked file: pick-9"}'
has 'failure file_import {"kind":"invalid","message":"not a media file name: \"../x.png\""}'
[[ $(cat "$own/one.mp4") == movie && $(cat "$own/two.mp4") == movie ]] || fail "imported copies"
[[ $(grep -c 'answer file_import 5' "$out") == 2 ]] || fail "both imports answer the same count"

session <<<'file_take_opened'
has 'answer file_take_opened []'

# Importing over a media name replaces it; an empty file imports as 0 bytes; a vanished source is io.
printf 'older and longer' >"$own/over.mp4"
"$vx" --session "$files/clip.mp4" "$files/empty.mp4" "$files/notes.txt" "$files/x.mp4" <<S | sed -u 's/^[0-9]* //' >"$out"
file_import {"token":"pick-1","name":"over.mp4"}
file_import {"token":"pick-2","name":"empty-copy.mp4"}
S
has 'answer file_import 5'
has 'answer file_import 0'
[[ $(cat "$own/over.mp4") == movie && -f $own/empty-copy.mp4 && ! -s $own/empty-copy.mp4 ]] || fail "replaced or empty import"
cp "$files/clip.mp4" "$files/vanish.mp4"
rm -f "$home/session.in"; mkfifo "$home/session.in"
"$vx" --session "$files/vanish.mp4" <"$home/session.in" | sed -u 's/^[0-9]* //' >"$out" &
session_pid=$!
exec 7>"$home/session.in"
say 'file_take_opened'
await 'answer file_take_opened'
rm "$files/vanish.mp4"
say 'file_import {"token":"pick-1","name":"vanished.mp4"}'
close_session
has 'failure file_import {"kind":"io","message":"No such file or directory (os error 2)"}'
[[ ! -e $own/vanished.mp4 ]] || fail "a vanished source left a media file"

# --- sound-track probe -------------------------------------------------------------------------------------
ffmpeg -loglevel error -f lavfi -i testsrc=size=64x64:rate=10 -f lavfi -i sine=frequency=440 -t 1 -c:v libx264 -c:a aac -shortest "$own/sound.mp4"
ffmpeg -loglevel error -f lavfi -i testsrc=size=64x64:rate=10 -t 1 -c:v libx264 "$own/silent.mp4"
ffmpeg -loglevel error -f lavfi -i testsrc=size=64x64:rate=10 -t 1 -c:v libx264 -movflags +faststart "$own/fast.mp4"
printf '\x89PNG\r\n\x1a\n0000000000000000' >"$own/pic.png"
mkdir -p "$own/dir.mp4"
session <<S
media_has_audio {"name":"sound.mp4"}
media_has_audio {"name":"silent.mp4"}
media_has_audio {"name":"fast.mp4"}
media_has_audio {"name":"pic.png"}
media_has_audio {"name":"never.mp4"}
media_has_audio {"name":"dir.mp4"}
media_has_audio {"name":".x"}
S
has 'answer media_has_audio true'
[[ $(grep -c 'answer media_has_audio false' "$out") == 2 && $(grep -c 'answer media_has_audio null' "$out") == 3 ]] ||
  fail "probe answers: $(cat "$out")"
for f in sound silent; do
  streams=$(ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 "$own/$f.mp4")
  [[ -n $streams ]] && want=true || want=false
  grep -q "answer media_has_audio $want" "$out" || fail "ffprobe and the probe differ on $f.mp4"
done

# --- share sheet --------------------------------------------------------------------------------------------
before=$(ls -A "$TMPDIR")
session <<S
share_media {"name":"sound.mp4","fileName":"x.mp4"}
share_media {"name":"../x","fileName":"x.mp4"}
share_file --header x-filename=a.txt --body $own/pic.png
share_file {"a":1}
S
has 'failure share_media {"kind":"unsupported","message":"Sharing with other apps is not available on Linux."}'
has 'failure share_media {"kind":"invalid","message":"not a media file name: \"../x\""}'
has 'failure share_file {"kind":"unsupported","message":"Sharing with other apps is not available on Linux."}'
has 'failure share_file {"kind":"invalid","message":"share_file takes a raw body"}'
[[ $(ls -A "$TMPDIR") == "$before" ]] || fail "sharing changed the temporary folder"

finish files
