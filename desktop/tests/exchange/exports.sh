#!/usr/bin/env bash
# The export folder, exports and saved downloads from outside: vx-cmd sessions, the files they leave
# on disk and the notices they post.
set -uo pipefail
source "$(dirname "$0")/../media/session_lib.sh"

downloads=$HOME/Downloads
picked=$home/picked
mkdir -p "$downloads" "$picked"
session <<<''
printf 'recording' >"$own/clip.mp4"
printf 'png' >"$own/shot.png"

# --- what a crash during a save leaves ------------------------------------------------------------------
# The hidden partial files of saves the last run never finished go at the next start; a person's own
# files that only look alike (visible, another number form, a link, a folder) stay.
printf 'half an export' >"$downloads/.Export 1.mp4.partial.save-3"
printf 'half a download' >"$downloads/.README.download.partial.save-12"
printf 'mine' >"$downloads/Export 1.mp4.partial"
printf 'mine' >"$downloads/.notes.partial.save-x"
printf 'mine' >"$downloads/.notes.partial.save-"
mkdir -p "$downloads/.kept.partial.save-4"
ln -sf "$own/clip.mp4" "$downloads/.linked.mp4.partial.save-5"
session <<<''
for gone in ".Export 1.mp4.partial.save-3" ".README.download.partial.save-12"; do
  [[ ! -e $downloads/$gone ]] || fail "the unfinished save $gone stayed"
done
for kept in "Export 1.mp4.partial" ".notes.partial.save-x" ".notes.partial.save-" ".kept.partial.save-4"; do
  [[ -e $downloads/$kept ]] || fail "$kept is not the program's and went"
done
[[ -L $downloads/.linked.mp4.partial.save-5 && -e $own/clip.mp4 ]] || fail "a link, or what it points at, went"
in_log "exports: removed 2 unfinished save(s) from $downloads" || fail "no log line for the unfinished saves"
rm -rf "$downloads"/.kept.partial.save-4 "$downloads"/.linked.mp4.partial.save-5 "$downloads"/*.partial \
  "$downloads"/.notes.partial.save-*

# --- export folder ---------------------------------------------------------------------------------------
printf 'stale' >"$picked/.vestrolux-write-test"
session <<S
export_folder
@settings export_folder_use {"path":"$downloads/"}
@settings export_folder_use {"path":"${downloads//\//\/\/}"}
export_folder_use {"path":"$picked"}
@settings export_folder_use {"path":"relative/x"}
@settings export_folder_use {"path":"$home/missing"}
@settings export_folder_use {"path":"$XDG_DATA_HOME"}
picked $picked
@settings export_folder_use {"path":"$picked"}
export_folder
S
has "answer export_folder {\"path\":\"$downloads\",\"isDefault\":true}"
has "answer export_folder_use {\"path\":\"$downloads/\",\"isDefault\":true}"
has "answer export_folder_use {\"path\":\"${downloads//\//\/\/}\",\"isDefault\":true}"
has 'failure export_folder_use {"kind":"invalid","message":"Only Settings can change the export folder."}'
has 'failure export_folder_use {"kind":"invalid","message":"not a full path: relative/x"}'
has "failure export_folder_use {\"kind\":\"invalid\",\"message\":\"not a folder: $home/missing\"}"
has "failure export_folder_use {\"kind\":\"invalid\",\"message\":\"pick the folder in the folder dialog first: $XDG_DATA_HOME\"}"
has "answer export_folder_use {\"path\":\"$picked\",\"isDefault\":false}"
has "answer export_folder {\"path\":\"$picked\",\"isDefault\":false}"
[[ ! -e $home/missing && ! -e $picked/.vestrolux-write-test ]] || fail "a refused folder was made, or the stale probe file stayed"

# A read-only folder is refused with the system's text and the choice stays.
unwritable "$picked"
session <<S
picked $picked
@settings export_folder_use {"path":"$picked"}
export_folder
S
writable "$picked"
has_either 'failure export_folder_use {"kind":"io","message":"Operation not permitted (os error 1)"}' \
  'failure export_folder_use {"kind":"io","message":"Permission denied (os error 13)"}'
has "answer export_folder {\"path\":\"$downloads\",\"isDefault\":true}"

# Reset takes Downloads even when it is gone, and the first export makes it (a fresh desktop may have
# none). A folder the person chose is not made again: exports then fail with the folder's path, and
# saves of a page's bytes with the system's reason after it (the page shows that text as it is).
rmdir "$downloads"
gone=$home/gone
mkdir -p "$gone"
open_session
say "export_folder_reset"
say "media_export {\"name\":\"clip.mp4\",\"fileName\":\"Made.mp4\"}"
say "picked $gone"
say "@settings export_folder_use {\"path\":\"$gone\"}"
await "answer export_folder_use"
rmdir "$gone"
say "media_export {\"name\":\"clip.mp4\",\"fileName\":\"Clip.mp4\"}"
say "download_save --body $own/shot.png"
await "download_save"
close_session
has "answer export_folder_reset {\"path\":\"$downloads\",\"isDefault\":true}"
has "answer media_export \"$downloads/Made.mp4\""
has "failure media_export {\"kind\":\"folder\",\"message\":\"$gone\"}"
has "failure download_save {\"kind\":\"folder\",\"message\":\"$gone: No such file or directory (os error 2)\"}"
[[ ! -e $gone ]] || fail "a chosen folder that was gone was made again"
rm -f "$downloads/Made.mp4"
mkdir -p "$downloads"

# --- media_export ----------------------------------------------------------------------------------------
printf 'someone else' >"$downloads/Clip.mp4.partial"
session <<S
media_export {"name":"clip.mp4","fileName":"../Clip.mp4","announce":"recording"}
media_export {"name":"clip.mp4","fileName":"Clip.mp4","announce":"video"}
media_export {"name":"clip.mp4","fileName":"Clip.mp4"}
media_export {"name":"../clip.mp4","fileName":"x"}
media_export {"name":"gone.mp4","fileName":"x"}
media_export {"name":"clip.mp4","fileName":"x","announce":true}
S
has "answer media_export \"$downloads/-Clip.mp4\""
has "answer media_export \"$downloads/Clip (2).mp4\""
has "answer media_export \"$downloads/Clip (3).mp4\""
has 'failure media_export {"kind":"invalid","message":"not a media file name: \"../clip.mp4\""}'
has 'failure media_export {"kind":"io","message":"No such file or directory (os error 2)"}'
grep -q '^rejected media_export invalid args `announce`' "$out" || fail "a boolean announce was taken"
[[ $(cat "$downloads/Clip (2).mp4") == recording && $(cat "$downloads/Clip.mp4.partial") == 'someone else' ]] ||
  fail "the export, or a stranger's partial file"
[[ ! -e $downloads/Clip.mp4 ]] || fail "the stranger's partial name was used"
# Notices reach the notification service; with no server on the bus it says which it could not show
# (their bodies and buttons are checked against a server in exchange_live).
notices() { grep -c '" not shown: no notification service' "$log"; }
[[ $(notices) == 1 ]] || fail "one notice expected: $(grep 'not shown' "$log")"
in_log 'notify: "Recording saved" not shown: no notification service' || fail "no Recording saved notice"

# --- download_save -----------------------------------------------------------------------------------------
long=$(python3 -c 'print("é" * 300, end="")' | python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.stdin.read()), end="")')
session <<S
download_save --body $own/shot.png
download_save --header x-filename=a%2Fb.png --header x-announce=Video --body $own/shot.png
download_save --header x-filename=a%2Fb.png --header x-announce=screenshot --header x-save-as=yes --body $own/shot.png
download_save --header x-filename=$long --body $own/shot.png
download_save --header x-save-as=1 --header x-announce=video --body $own/shot.png
download_save {"x":1}
S
has "answer download_save \"$downloads/vestrolux-download\""
has "answer download_save \"$downloads/a-b.png\""
has "answer download_save \"$downloads/a-b (2).png\""
has 'failure download_save {"kind":"webkit","message":"window not found: main"}'
has 'failure download_save {"kind":"invalid","message":"download_save takes a raw body"}'
saved_long=$(ls "$downloads" | grep 'é' || true)
[[ ${#saved_long} -gt 0 && $(printf '%s' "$saved_long" | wc -c) -le 200 ]] || fail "a long name saved as: $saved_long"
in_log 'notify: "Screenshot exported" not shown: no notification service' || fail "no Screenshot exported notice"
[[ $(notices) == 2 ]] || fail "a word in other letter case, or a dialog save, posted a notice: $(grep 'not shown' "$log")"

# --- download_reveal ---------------------------------------------------------------------------------------
session <<S
download_save --header x-filename=gone.txt --body $own/shot.png
download_reveal {"path":"$downloads/vestrolux-download"}
S
rm "$downloads/gone.txt"
has 'failure download_reveal {"kind":"invalid","message":"not a file Vestrolux exported"}'
open_session
say "download_save --header x-filename=gone.txt --body $own/shot.png"
await 'answer download_save'
rm "$downloads/gone.txt"
say "download_reveal {\"path\":\"$downloads/gone.txt\"}"
await 'answer download_reveal'
close_session
has 'answer download_reveal false'

# The 33rd save pushes the first out.
{
  echo "download_save --header x-filename=first.txt --body $own/shot.png"
  for i in $(seq 32); do echo "download_save --header x-filename=n$i.txt --body $own/shot.png"; done
  echo "download_reveal {\"path\":\"$downloads/first.txt\"}"
} | session
has 'failure download_reveal {"kind":"invalid","message":"not a file Vestrolux exported"}'

finish exports
