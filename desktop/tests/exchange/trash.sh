#!/usr/bin/env bash
# Trash and delete from outside: files land in the freedesktop Trash with their .trashinfo, masks go
# with their capture, and the counts and failures are the ones pages see.
set -uo pipefail
source "$(dirname "$0")/../media/session_lib.sh"

masks=$XDG_CACHE_HOME/com.vestrolux.desktop/subject-masks
trash=$XDG_DATA_HOME/Trash
session <<<''
[[ -d $masks ]] || fail "set-up did not make the subject-masks folder"
printf a >"$own/a.mp4"
printf b >"$own/b.png"
printf keep >"$own/keep.mp4"
printf m >"$masks/a.mp4-1-10.png"
printf m >"$masks/a.mp4-2-20.none"
printf m >"$masks/b.png-1-10.png.partial"
printf m >"$masks/keep.mp4-1-10.png"
printf m >"$masks/a.mp4x-1-10.png"
# Another capture whose name starts with "a.mp4-" keeps its masks.
printf m >"$masks/a.mp4-2.mp4-1-10.png"

session <<S
media_trash {"names":[]}
media_trash {"names":["a.mp4","../b.png"]}
media_trash {"names":["a.mp4","a.mp4","gone.mp4","b.png"],"masks":false}
S
has 'answer media_trash 0'
has 'failure media_trash {"kind":"invalid","message":"not a media file name: \"../b.png\""}'
has 'answer media_trash 2'
[[ -f $trash/files/a.mp4 && -f $trash/files/b.png ]] || fail "the files are not in the Trash: $(ls -R "$trash" 2>&1)"
grep -qx "Path=$own/a.mp4" "$trash/info/a.mp4.trashinfo" || fail "no trashinfo for a.mp4"
[[ ! -e $own/a.mp4 && ! -e $own/b.png && -e $own/keep.mp4 ]] || fail "the captures folder after trashing"
[[ ! -e $masks/a.mp4-1-10.png && ! -e $masks/a.mp4-2-20.none && ! -e $masks/b.png-1-10.png.partial ]] ||
  fail "masks stayed"
[[ -e $masks/keep.mp4-1-10.png && -e $masks/a.mp4x-1-10.png && -e $masks/a.mp4-2.mp4-1-10.png ]] ||
  fail "masks of other captures went"

# Delete: masks of every name first, then the files in order until a bad name.
printf 1 >"$own/c.mp4"
printf 1 >"$own/d.mp4"
chmod 0444 "$own/c.mp4"
printf m >"$masks/d.mp4-1-10.png"
session <<S
media_delete {"names":[]}
media_delete {"names":["c.mp4","c.mp4","never.mp4","bad name","d.mp4"]}
media_delete {"names":["d.mp4"]}
S
has 'answer media_delete 0'
has 'failure media_delete {"kind":"invalid","message":"not a media file name: \"bad name\""}'
has 'answer media_delete 1'
[[ ! -e $own/c.mp4 && ! -e $own/d.mp4 && ! -e $masks/d.mp4-1-10.png ]] || fail "delete left files"
in_log 'subject mask for bad name: not removed: not a media file name: "bad name"' || fail "no warning for the bad name's masks"

# A file the system will not move stays, with its text; the ones before it are in the Trash.
printf 1 >"$own/e.mp4"
printf 1 >"$own/f.mp4"
unwritable "$own/f.mp4"
session <<S
media_trash {"names":["e.mp4","f.mp4"]}
S
writable "$own/f.mp4"
grep -q "^failure media_trash {\"kind\":\"invalid\",\"message\":\"could not move $own/f.mp4 to the Trash: " "$out" ||
  [[ $(id -u) -ne 0 ]] || fail "an immutable file was not refused: $(cat "$out")"
[[ -f $trash/files/e.mp4 && -e $own/f.mp4 ]] || fail "the files around a refused one"

finish trash
