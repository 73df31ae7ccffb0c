#!/usr/bin/env bash
# The library commands from outside: listing, usage, copies, sizes, reads and raw-body writes through
# vx-cmd sessions, checked against the files on disk.
set -uo pipefail
source "$(dirname "$0")/session_lib.sh"

other=$home/other
mkdir -p "$other"
body() { printf '%s' "$2" >"$home/$1"; echo "$home/$1"; }

# --- listing and usage ------------------------------------------------------------------------------
session <<'S'
media_list
S
has 'answer media_list []'

# The own folder becomes the previous one; names in both folders are listed once, from the current one.
printf 1234 >"$own/clip.mp4"
printf 1 >"$own/Clip.mp4"
printf 12 >"$own/only-old.png"
printf 123456 >"$other/clip.mp4"
printf 1 >"$other/clip.mp4.partial"
printf 1 >"$other/.hidden"
printf 1 >"$other/my clip.mp4"
mkdir -p "$other/sub.mp4"
printf 12345678 >"$other/sub.mp4/inner"
ln -s "$other/clip.mp4" "$other/link.mp4"
touch -d @1700000000.123456789 "$other/clip.mp4"
touch -d 1960-01-01 "$own/Clip.mp4"
session <<S
picked $other
@settings media_folder_use {"path":"$other"}
media_list
media_usage
S
list=$(sed -n 's/^answer media_list //p' "$out")
python3 - "$list" <<'PY' || fail "media_list answered $list"
import json, sys
entries = json.loads(sys.argv[1])
by_name = {e["name"]: e for e in entries}
assert [e["name"] for e in entries][0] == "clip.mp4", entries            # the current folder first
assert sorted(by_name) == ["Clip.mp4", "clip.mp4", "only-old.png"], entries
assert by_name["clip.mp4"] == {"name": "clip.mp4", "bytes": 6, "modifiedMs": 1700000000123}, entries
assert by_name["Clip.mp4"]["modifiedMs"] == 0, entries                   # before 1970
assert by_name["only-old.png"]["bytes"] == 2, entries
PY
usage=$(sed -n 's/^answer media_usage //p' "$out")
python3 - "$usage" "$other" <<'PY' || fail "media_usage answered $usage"
import json, os, sys
usage = json.loads(sys.argv[1])
# clip.mp4, .hidden and "my clip.mp4"; no folder, no link (the switch removed the partial file)
assert usage["usedBytes"] == 6 + 1 + 1, usage
volume = os.statvfs(sys.argv[2])
# Other tests write meanwhile, so "near": the room left to the user, not the free blocks with root's reserve.
assert abs(usage["availableBytes"] - volume.f_bavail * volume.f_frsize) < 1 << 30, usage
PY

# A current folder that is gone: the list shows the previous folder, the usage fails.
mkdir -p "$home/gone"
open_session
say "picked $home/gone"
say "@settings media_folder_use {\"path\":\"$home/gone\"}"
await "answer media_folder_use"
rm -rf "$home/gone"
say media_list
say media_usage
close_session
has 'failure media_usage {"kind":"io","message":"No such file or directory (os error 2)"}'
grep -q '^answer media_list \[.*"only-old.png"' "$out" || fail "the previous folder was not listed: $(cat "$out")"

# --- copies and sizes ---------------------------------------------------------------------------------
session <<S
picked $other
@settings media_folder_use {"path":"$other"}
media_copy {"from":"clip.mp4","to":"copy.mp4"}
media_copy {"from":"only-old.png","to":"fetched.png"}
media_copy {"from":"clip.mp4","to":"only-old.png"}
media_copy {"from":"clip.mp4","to":"clip.mp4"}
media_copy {"from":"clip.mp4","to":"Clip.mp4"}
media_copy {"from":"nowhere.mp4","to":"x.mp4"}
media_copy {"from":"../x","to":"x.mp4"}
media_copy {"from":"clip.mp4","to":".x"}
media_stat {"name":"copy.mp4"}
media_stat {"name":"fetched.png"}
media_stat {"name":"nowhere.mp4"}
media_stat {"name":"a/b"}
S
has 'answer media_copy 6'
has 'answer media_copy 2'
has "failure media_copy {\"kind\":\"invalid\",\"message\":\"$other/clip.mp4 is already taken\"}"
[[ $(grep -c '^answer media_copy 6$' "$out") == 3 ]] || fail "copies onto names of the previous folder only: $(cat "$out")"
has 'failure media_copy {"kind":"io","message":"No such file or directory (os error 2)"}'
has 'failure media_copy {"kind":"invalid","message":"not a media file name: \"../x\""}'
has 'failure media_copy {"kind":"invalid","message":"not a media file name: \".x\""}'
has 'answer media_stat 6'
has 'answer media_stat 2'
has 'answer media_stat null'
has 'failure media_stat {"kind":"invalid","message":"not a media file name: \"a/b\""}'
[[ $(cat "$other/copy.mp4") == 123456 && $(cat "$other/fetched.png") == 12 && $(cat "$other/only-old.png") == 123456 ]] \
  || fail "the copies' bytes"
[[ $(cat "$own/only-old.png") == 12 && $(cat "$other/clip.mp4") == 123456 ]] || fail "a copy changed its source"
ls "$other" | grep -q '\.partial$' && [[ $(ls "$other" | grep -c '\.partial$') != 1 ]] && fail "a copy left a partial file"

# --- reading ---------------------------------------------------------------------------------------------
: >"$own/empty.bin"
printf 12 >"$own/previous-only.bin"
mkfifo "$own/pipe.mp4"
# A file larger than half the memory is refused before anything is read, not by the system ending us.
memory=$(($(awk '/MemTotal/ {print $2}' /proc/meminfo) * 1024))
truncate -s $((memory / 2 + 4096)) "$own/huge.mp4"
session <<S
picked $other
@settings media_folder_use {"path":"$other"}
media_read {"name":"previous-only.bin"}
media_read {"name":"clip.mp4"}
media_read {"name":"nowhere.mp4"}
media_read {"name":"empty.bin"}
media_read {"name":"pipe.mp4"}
media_read {"name":"../x"}
media_read {"name":".hidden"}
media_read {"name":"huge.mp4"}
media_locate {"name":"previous-only.bin"}
media_locate {"name":"nowhere.mp4"}
media_locate {"name":"sub.mp4"}
S
has 'raw media_read 2 "12"'
has 'raw media_read 6 "123456"'
[[ $(grep -c '^raw media_read 0 ""$' "$out") == 3 ]] || fail "missing, empty and FIFO files are not zero bytes: $(cat "$out")"
has 'failure media_read {"kind":"invalid","message":"not a media file name: \"../x\""}'
has 'failure media_read {"kind":"invalid","message":"not a media file name: \".hidden\""}'
has 'failure media_read {"kind":"io","message":"Cannot allocate memory (os error 12)"}'
has "answer media_locate \"$own/previous-only.bin\""
[[ $(grep -c '^answer media_locate null$' "$out") == 2 ]] || fail "a missing file or a folder was located: $(cat "$out")"
rm -f "$own/huge.mp4" "$own/pipe.mp4"

# --- raw-body writes -------------------------------------------------------------------------------------
printf old >"$own/replaced.mp4"
session <<S
media_write --header x-name=a.mp4 --body $(body five 12345)
media_write --header x-name=a.mp4 --header x-mode=append --body $(body three abc)
media_write --header x-name=a.mp4 --header x-mode=commit --body $(body none '')
media_write --header x-name=b.mp4 --header x-mode=create --body $(body five 12345)
media_write --header x-name=b.mp4 --header x-mode=append --body $(body three abc)
media_write --header x-name=b.mp4 --header x-mode=commit --body $(body two XY)
media_write --header x-name=e.mp4 --body $(body none '')
media_write --header x-name=replaced.mp4 --body $(body three abc)
media_write --header x-name=replaced.mp4 --header x-mode=commit --body $(body none '')
media_write --header x-name=nothing.mp4 --header x-mode=append --body $(body three abc)
media_write --header x-name=nothing.mp4 --header x-mode=commit --body $(body none '')
media_write --header x-name=a.mp4 --header x-mode=Create --body $(body three abc)
media_write --header x-name=a.mp4 --header x-mode= --body $(body three abc)
media_write --header x-name=.clip.mp4 --body $(body three abc)
media_write --header x-name= --body $(body three abc)
media_write --body $(body three abc)
media_write --header x-name=a.mp4 {}
media_write --header x-name=n.mp4 null
S
for answer in 5 8 8 5 8 10 0 3 3; do
  grep -q "^answer media_write $answer$" "$out" || fail "no answer $answer: $(cat "$out")"
done
[[ $(grep -c '^failure media_write {"kind":"io","message":"No such file or directory (os error 2)"}$' "$out") == 2 ]] \
  || fail "append and commit without a partial file: $(cat "$out")"
has 'failure media_write {"kind":"invalid","message":"unknown x-mode \"Create\""}'
has 'failure media_write {"kind":"invalid","message":"unknown x-mode \"\""}'
has 'failure media_write {"kind":"invalid","message":"not a media file name: \".clip.mp4\""}'
has 'failure media_write {"kind":"invalid","message":"not a media file name: \"\""}'
has 'failure media_write {"kind":"invalid","message":"x-name header missing"}'
has 'failure media_write {"kind":"invalid","message":"media_write takes a raw body"}'
has 'answer media_write 0'
[[ $(cat "$own/a.mp4") == 12345abc && $(cat "$own/b.mp4") == 12345abcXY && $(cat "$own/replaced.mp4") == abc ]] \
  || fail "the written files"
[[ -f $own/e.mp4.partial && ! -s $own/e.mp4.partial && -f $own/n.mp4.partial ]] || fail "an empty create made no empty partial file"
[[ ! -e $own/a.mp4.partial && ! -e $own/b.mp4.partial && ! -e $own/nothing.mp4 ]] || fail "a commit left its partial file"

# --- links and files in the making ----------------------------------------------------------------------
# A link placed in the captures folder is no media file, wherever it points; a name of a file still
# being written (deleted at the next start) is no media name.
printf 'top secret' >"$home/secret"
ln -s "$home/secret" "$own/shadow.png"
printf 1 >"$own/held.mp4.partial"
session <<S
media_read {"name":"shadow.png"}
media_stat {"name":"shadow.png"}
media_locate {"name":"shadow.png"}
media_copy {"from":"shadow.png","to":"stolen.png"}
media_read {"name":"held.mp4.partial"}
media_copy {"from":"a.mp4","to":"made.mp4.partial"}
media_write --header x-name=made.mp4.partial --body $(body three abc)
S
has 'raw media_read 0 ""'
has 'answer media_stat null'
has 'answer media_locate null'
has 'failure media_copy {"kind":"io","message":"No such file or directory (os error 2)"}'
has 'failure media_read {"kind":"invalid","message":"not a media file name: \"held.mp4.partial\""}'
has 'failure media_copy {"kind":"invalid","message":"not a media file name: \"made.mp4.partial\""}'
has 'failure media_write {"kind":"invalid","message":"not a media file name: \"made.mp4.partial\""}'
[[ ! -e $own/stolen.png && ! -e $own/made.mp4.partial && ! -e $own/made.mp4.partial.partial ]] \
  || fail "a link was copied or a partial name written"
[[ $(cat "$home/secret") == "top secret" ]] || fail "the link's target changed"
rm -f "$own/shadow.png" "$own/held.mp4.partial"

# A folder that takes no file: the system's text, nothing written.
unwritable "$own"
session <<S
media_write --header x-name=sealed.mp4 --body $(body three abc)
S
writable "$own"
has_either 'failure media_write {"kind":"io","message":"Operation not permitted (os error 1)"}' \
  'failure media_write {"kind":"io","message":"Permission denied (os error 13)"}'
[[ ! -e $own/sealed.mp4.partial ]] || fail "a refused write left a file"

finish "library commands"
