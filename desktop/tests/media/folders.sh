#!/usr/bin/env bash
# The captures folder from outside: choosing, resetting, probing and moving it through vx-cmd sessions,
# with the folders on disk, the events and the log lines.
set -uo pipefail
source "$(dirname "$0")/session_lib.sh"

picked=$home/picked/deeper
session <<'S'
media_folder_previous
media_folder
S
has "answer media_folder_previous null"
has "answer media_folder {\"path\":\"$own\",\"ownPath\":\"$own\",\"isOwn\":true}"

# Who may choose, and what: only the settings page, a full path, no file, and only the own folder or
# one the person picked in a folder dialog, never the root, home or the kernel's folders. A refusal
# creates and changes nothing.
ln -s /dev "$home/devlink"
touch "$home/a-file"
session <<S
media_folder_use {"path":"$picked"}
@settings media_folder_use {"path":"media2"}
@settings media_folder_use {"path":"$home/elsewhere"}
picked $home/a-file
@settings media_folder_use {"path":"$home/a-file"}
picked /
picked $home
picked /proc/self
picked $home/devlink/shm
@settings media_folder_use {"path":"/"}
@settings media_folder_use {"path":"$home"}
@settings media_folder_use {"path":"$home/"}
@settings media_folder_use {"path":"/proc/self"}
@settings media_folder_use {"path":"$home/devlink/shm"}
@settings media_folder_use {"path":"/sys/kernel/../kernel"}
media_dir
S
has 'failure media_folder_use {"kind":"invalid","message":"Only Settings can change the captures folder."}'
has 'failure media_folder_use {"kind":"invalid","message":"not a full path: \"media2\""}'
has "failure media_folder_use {\"kind\":\"invalid\",\"message\":\"pick the folder in the folder dialog first: \\\"$home/elsewhere\\\"\"}"
has "failure media_folder_use {\"kind\":\"invalid\",\"message\":\"not a folder: \\\"$home/a-file\\\"\"}"
for refused in / "$home" "$home/" /proc/self "$home/devlink/shm" /sys/kernel/../kernel; do
  has "failure media_folder_use {\"kind\":\"invalid\",\"message\":\"cannot keep captures in \\\"$refused\\\"\"}"
done
has "answer media_dir \"$own\""
[[ ! -e $picked && ! -e $home/elsewhere && ! -e $home/media2 ]] || fail "a refused choice created a folder"

# A picked folder that does not exist yet is created with its parents, cleared of leftovers, probed and
# made current; the own folder becomes the previous one. Using the current folder again forgets it.
mkdir -p "$picked/x.partial"
touch "$picked/clip.mp4.partial" "$picked/notes.PARTIAL" "$picked/.partial" "$picked/.vestrolux-write-test"
rmdir "$picked/x.partial" 2>/dev/null; mkdir -p "$picked/x.partial"
session <<S
picked $picked
@settings media_folder_use {"path":"$picked"}
media_folder_previous
media_dir
@settings media_folder_use {"path":"$picked/"}
media_folder_previous
@settings media_folder_use {"path":"$own//"}
media_folder_previous
media_folder_reset
media_folder_previous
S
has "answer media_folder_use {\"path\":\"$picked\",\"ownPath\":\"$own\",\"isOwn\":false}"
has "answer media_folder_previous \"$own\""
has "answer media_dir \"$picked\""
has "answer media_folder_use {\"path\":\"$picked/\",\"ownPath\":\"$own\",\"isOwn\":false}"
has "answer media_folder_use {\"path\":\"$own//\",\"ownPath\":\"$own\",\"isOwn\":true}"
has "answer media_folder_reset {\"path\":\"$own\",\"ownPath\":\"$own\",\"isOwn\":true}"
# Back on the own folder (by another spelling) from the picked one: that one is now the previous.
has "answer media_folder_previous \"$picked/\""
[[ $(grep -c '^answer media_folder_previous null$' "$out") == 2 ]] || fail "the same folder did not clear the previous one: $(cat "$out")"
[[ ! -e $picked/clip.mp4.partial && ! -e $picked/.vestrolux-write-test ]] || fail "leftovers stayed"
[[ -e $picked/notes.PARTIAL && -e $picked/.partial && -d $picked/x.partial ]] || fail "more than the leftovers went"

# Reset from another folder keeps it as the previous one; forgetting clears it. A folder of another case
# is another folder.
mkdir -p "$data/Media"
session <<S
picked $data/Media
@settings media_folder_use {"path":"$data/Media"}
media_folder_reset
media_folder_previous
media_folder_forget_previous
media_folder_previous
S
has "answer media_folder_use {\"path\":\"$data/Media\",\"ownPath\":\"$own\",\"isOwn\":false}"
has "answer media_folder_previous \"$data/Media\""
has "answer media_folder_previous null"

# The probe: a folder that cannot take a file is refused with the system's text and not switched to.
mkdir -p "$home/sealed"
unwritable "$home/sealed"
session <<S
picked $home/sealed
@settings media_folder_use {"path":"$home/sealed"}
media_dir
media_folder_writable
S
has_either 'failure media_folder_use {"kind":"io","message":"Operation not permitted (os error 1)"}' \
  'failure media_folder_use {"kind":"io","message":"Permission denied (os error 13)"}'
has "answer media_dir \"$own\""
has "answer media_folder_writable null"

# The writable check names the current folder once it is gone.
mkdir -p "$home/goes"
open_session
say "picked $home/goes"
say "@settings media_folder_use {\"path\":\"$home/goes\"}"
say media_folder_writable
await "answer media_folder_writable null"
rm -rf "$home/goes"
say media_folder_writable
close_session
has "failure media_folder_writable {\"kind\":\"folder\",\"message\":\"$home/goes\"}"

# What a move would carry: media files only.
contents=$home/contents
mkdir -p "$contents/sub"
printf 12345 >"$contents/a.mp4"
printf 1234567 >"$contents/b.png"
printf 1 >"$contents/c.mp4.partial"
printf 1 >"$contents/my clip.mp4"
ln -s "$contents/a.mp4" "$contents/link.mp4"
session <<S
media_folder_contents {"path":"$contents"}
media_folder_contents {"path":"$home/missing"}
S
has 'answer media_folder_contents {"files":2,"bytes":12}'
has 'answer media_folder_contents {"files":0,"bytes":0}'

# A move carries the previous folder's media files into the current one, with one event per file; a
# name already taken stays put and is logged; only the previous folder can be moved.
old=$home/old
mkdir -p "$old/sub" "$home/.ssh"
printf 12345 >"$old/a.mp4"
printf 1234567 >"$old/b.png"
printf 1 >"$old/c.mp4.partial"
printf 1 >"$old/bad name.mp4"
printf old >"$old/taken.mp4"
printf mine >"$own/taken.mp4"
printf secret >"$home/.ssh/id_rsa"
session <<S
picked $old
@settings media_folder_use {"path":"$old"}
media_folder_move {"from":"$old"}
media_folder_reset
media_folder_move {"from":"$home/.ssh"}
media_folder_move {"from":"$own"}
media_folder_move {"from":"$old"}
media_list
S
has "answer media_folder_move 0"
has "failure media_folder_move {\"kind\":\"invalid\",\"message\":\"only the previous captures folder can be moved: \\\"$home/.ssh\\\"\"}"
has 'answer media_folder_move 2'
[[ $(grep -c '^event media://move-progress' "$out") == 3 ]] || fail "not one event per movable file: $(cat "$out")"
[[ $(grep '^event media://move-progress' "$out" | tail -1) == 'event media://move-progress {"moved":2,"total":3,"cancelled":false}' ]] \
  || fail "the last event: $(cat "$out")"
[[ -f $home/.ssh/id_rsa && ! -e $own/id_rsa ]] || fail "a refused move carried files"
[[ -f $own/a.mp4 && -f $own/b.png && ! -e $old/a.mp4 && ! -e $old/b.png ]] || fail "the media files did not move"
[[ -e "$old/bad name.mp4" && -d $old/sub ]] || fail "more than the media files moved"
[[ $(cat "$own/taken.mp4") == mine && $(cat "$old/taken.mp4") == old ]] || fail "a moved file replaced a taken name"
in_log "captures folder: taken.mp4 stayed put: File exists (os error 17)" || fail "no log line for the taken name"

# A cancel before a move has no effect: the move clears the flag.
printf 1 >"$old/late.mp4"
session <<S
picked $old
@settings media_folder_use {"path":"$old"}
media_folder_reset
media_folder_move_cancel
media_folder_move {"from":"$old"}
S
has "answer media_folder_move_cancel null"
has "answer media_folder_move 1"
has 'event media://move-progress {"moved":1,"total":2,"cancelled":false}'

# A file that cannot leave the previous folder stays there and is logged; the move goes on.
printf 1 >"$old/stuck.mp4"
open_session
say "picked $old"
say "@settings media_folder_use {\"path\":\"$old\"}"
say media_folder_reset
await "answer media_folder_reset"
unwritable "$old"
say "media_folder_move {\"from\":\"$old\"}"
close_session
writable "$old"
has "answer media_folder_move 0"
[[ -f $old/stuck.mp4 && ! -e $own/stuck.mp4 ]] || fail "the stuck file left"
grep -qE "captures folder: stuck.mp4 stayed put: (Operation not permitted|Permission denied)" "$log" || fail "no log line for the stuck file"

# At start: a stored choice that can be used becomes the current folder (its leftovers cleared); one
# that cannot (the root, home, the kernel's folders, one that cannot be made, not a text) is passed
# over for the own folder, and the store keeps it.
mkdir -p "$home/chosen"
touch "$home/chosen/x.mp4.partial"
for stored in "\"$home/chosen\"" '"/"' "\"$home\"" '"/proc/self"' "\"$home/a-file/sub\"" '5' '""'; do
  printf '{"vestrolux_capture_folder":%s}' "$stored" >"$home/body"
  session <<S
store_set --body $home/body
S
  session <<S
media_dir
store_get {"keys":["vestrolux_capture_folder"]}
S
  expected=$own
  [[ $stored == "\"$home/chosen\"" ]] && expected=$home/chosen
  has "answer media_dir \"$expected\""
  grep -qF "vestrolux_capture_folder" "$out" || fail "the store lost the choice $stored"
done
[[ ! -e $home/chosen/x.mp4.partial ]] || fail "the chosen folder kept its leftover"
[[ ! -e $home/a-file/sub ]] || fail "an unusable choice was made"

# Paths are bytes: a folder name that is not UTF-8 reaches pages with U+FFFD in its place.
odd=$home/data-$'\xff'
XDG_DATA_HOME=$odd session <<'S'
media_dir
S
replacement=$'\xef\xbf\xbd'
has "answer media_dir \"$home/data-$replacement/com.vestrolux.desktop/media\""
[[ -d $odd/com.vestrolux.desktop/media ]] || fail "the own folder was not made under the byte path"

# A folder named through links is kept as the folder it names now, not as the links that lead there
# today: /proc/self/cwd (another folder in every process) and a link of the person's own.
mkdir -p "$home/real-place" "$home/start-here"
ln -s "$home/real-place" "$home/via-link"
(
  cd "$home/start-here" || exit 1
  session <<S
picked /proc/self/cwd
@settings media_folder_use {"path":"/proc/self/cwd"}
picked $home/via-link
@settings media_folder_use {"path":"$home/via-link"}
S
)
has "answer media_folder_use {\"path\":\"$home/start-here\",\"ownPath\":\"$own\",\"isOwn\":false}"
has "answer media_folder_use {\"path\":\"$home/real-place\",\"ownPath\":\"$own\",\"isOwn\":false}"

finish "captures folder"
