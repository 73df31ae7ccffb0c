#!/usr/bin/env bash
# The start-up clean-up of shared copies from outside: only the user's own old "vestrolux-share-*"
# folders in the temporary folder go, links are never followed, and a folder that cannot go is logged.
set -uo pipefail
source "$(dirname "$0")/session_lib.sh"

old_stamp=$(($(date +%s) - 86400 - 120))
share() { mkdir -p "$TMPDIR/$1"; }
age() { touch -h -d "@$old_stamp" "$TMPDIR/$1"; }
mkdir -p "$home/precious/inner"
printf keep >"$home/precious/file"

share vestrolux-share-old1
ln -s "$home/precious/file" "$TMPDIR/vestrolux-share-old1/link"
ln -s "$home/precious" "$TMPDIR/vestrolux-share-old1/folder-link"
mkdir -p "$TMPDIR/vestrolux-share-old1/deep/deeper"
printf 1 >"$TMPDIR/vestrolux-share-old1/deep/deeper/copy.png"
age vestrolux-share-old1
share vestrolux-share-young
share Vestrolux-share-case; age Vestrolux-share-case
printf 1 >"$TMPDIR/vestrolux-share-file"; age vestrolux-share-file
ln -s "$home/precious" "$TMPDIR/vestrolux-share-link"; age vestrolux-share-link
share vestrolux-share-stuck
printf 1 >"$TMPDIR/vestrolux-share-stuck/busy.png"
unwritable "$TMPDIR/vestrolux-share-stuck/busy.png"
age vestrolux-share-stuck
if (($(id -u) == 0)); then
  share vestrolux-share-theirs
  chown 65534:65534 "$TMPDIR/vestrolux-share-theirs"
  age vestrolux-share-theirs
fi

open_session
say media_dir
for _ in $(seq 200); do
  in_log "share: removed" && break
  sleep 0.05
done
close_session
[[ ! -e $TMPDIR/vestrolux-share-old1 ]] || fail "the old share folder stayed"
[[ $(cat "$home/precious/file") == keep && -d $home/precious/inner ]] || fail "a link inside a share folder was followed"
for kept in vestrolux-share-young Vestrolux-share-case vestrolux-share-file vestrolux-share-link vestrolux-share-stuck; do
  [[ -e $TMPDIR/$kept || -L $TMPDIR/$kept ]] || fail "$kept was removed"
done
(($(id -u) == 0)) && { [[ -d $TMPDIR/vestrolux-share-theirs ]] || fail "another user's folder was removed"; }
grep -qE "\[vestrolux_lib::share\]\[WARN\] share: could not remove $TMPDIR/vestrolux-share-stuck: (Operation not permitted|Permission denied)" "$log" \
  || fail "no warning for the folder that could not go"
grep -qF "[vestrolux_lib][INFO] share: removed 1 old share folder(s)" "$log" || fail "no count of removed folders"

# Nothing old: no count line.
rm -f "$log"
session <<'S'
sleep 300
media_dir
S
in_log "share: removed" && fail "a count line without removals"

finish "share clean-up"
