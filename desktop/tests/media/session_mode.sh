#!/usr/bin/env bash
# vx-cmd --session itself: timed lines, calls that do not wait, waits for answers and for events, the
# exit sequence at the end of input, and its exit codes.
set -uo pipefail
source "$(dirname "$0")/session_lib.sh"

mkdir -p "$home/old"
for i in 1 2 3; do printf 1 >"$home/old/f$i.mp4"; done
printf '{"vestrolux_n":7}' >"$home/body"
"$vx" --session >"$home/raw.out" <<S
# a comment, then a blank line

picked $home/old
@settings media_folder_use {"path":"$home/old"}
media_folder_reset
media_folder_move {"from":"$home/old"} &
wait media://move-progress "moved":3 10
wait
store_set --body $home/body
sleep 20
media_dir &
S
code=$?
((code == 0)) || fail "the session ended with $code"
grep -qvE '^[0-9]+ ' "$home/raw.out" && fail "a line without its time: $(grep -vE '^[0-9]+ ' "$home/raw.out")"
sed 's/^[0-9]* //' "$home/raw.out" >"$out"
has 'waited media://move-progress "moved":3'
has 'answer media_folder_move 3'
has "answer media_dir \"$own\""
# The exit sequence ran: the store wrote its index before the program ended.
grep -qF '"vestrolux_n":7' "$data/store/index.json" || fail "the exit sequence did not save the store"

session <<'S'
wait media://move-progress nothing 0.2
media_dir
S
(($? == 1)) || fail "a wait that timed out did not end the session with 1"
has 'timeout media://move-progress nothing'
has "answer media_dir \"$own\""

session <<'S'
media_dir {not json
S
(($? == 2)) || fail "an unreadable line did not end the session with 2"

finish "vx-cmd --session"
