#!/usr/bin/env bash
# Reveal from outside, on a private session bus: the FileManager1 fake receives the file's URI; with no
# file manager and no xdg-open the command fails with the last error. Run under dbus-run-session.
set -uo pipefail
fake=$2
source "$(dirname "$0")/../media/session_lib.sh"

calls=$home/calls
session <<<''
printf 1 >"$own/a-clip.mp4"
mkdir -p "$own/dir.mp4" "$HOME/Downloads"

"$fake" "$calls" &
fake_pid=$!
for _ in $(seq 200); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.FileManager1 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.05
done
session <<S
media_reveal {"name":"a-clip.mp4"}
media_reveal {"name":"never.mp4"}
media_reveal {"name":"dir.mp4"}
media_reveal {"name":"../x"}
S
has 'answer media_reveal true'
has 'answer media_reveal false'
[[ $(grep -c 'answer media_reveal false' "$out") == 2 ]] || fail "a missing file or a folder was revealed"
has 'failure media_reveal {"kind":"invalid","message":"not a media file name: \"../x\""}'
grep -qx "ShowItems file://$own/a-clip.mp4" "$calls" || fail "the fake's calls: $(cat "$calls" 2>&1)"
[[ $(wc -l <"$calls") == 1 ]] || fail "one call expected: $(cat "$calls")"

open_session
printf body >"$home/body"
say "download_save --header x-filename=saved%20%C3%A9.txt --body $home/body"
await 'answer download_save'
say "download_reveal {\"path\":\"$HOME/Downloads/saved é.txt\"}"
await 'answer download_reveal'
close_session
has 'answer download_reveal true'
grep -qx "ShowItems file://${HOME}/Downloads/saved%20%C3%A9.txt" "$calls" || fail "download_reveal's call: $(cat "$calls")"

# No file manager on the bus and no xdg-open: the last error is the answer.
kill "$fake_pid"
wait "$fake_pid" 2>/dev/null
printf '%s\n' 'media_reveal {"name":"a-clip.mp4"}' | PATH=/nonexistent "$vx" --session | sed 's/^[0-9]* //' >"$out"
has 'failure media_reveal {"kind":"invalid","message":"show in the file manager: xdg-open: No such file or directory"}'

finish reveal
