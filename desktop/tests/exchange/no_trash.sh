#!/usr/bin/env bash
# A capture on a volume with no usable Trash stays where it is, with the text pages show, and the list
# stops there. Runs in a mount namespace of its own (unshare), where the
# captures folder is a fresh tmpfs whose top holds a file where the Trash folder would be made; without
# the right to mount the test is skipped.
set -uo pipefail
vx=$1
if [[ ${VX_IN_OWN_MOUNTS:-} != 1 ]]; then
  unshare -m true 2>/dev/null || { echo "no mount namespace: skipped"; exit 77; }
  exec env VX_IN_OWN_MOUNTS=1 unshare -m --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/../media/session_lib.sh"

session <<<''
mount -t tmpfs -o size=1m vx-no-trash "$own" || { echo "cannot mount: skipped"; exit 77; }
trap 'umount "$own" 2>/dev/null; cleanup' EXIT
printf stays >"$own/stays.mp4"
printf stays >"$own/after.mp4"
# GIO makes ".Trash-<uid>" at the volume's top when there is none; a file there leaves it no Trash.
printf '' >"$own/.Trash-$(id -u)"

session <<S
media_trash {"names":["stays.mp4","after.mp4"]}
S
has "failure media_trash {\"kind\":\"invalid\",\"message\":\"$own/stays.mp4 is on a drive with no Trash, so Vestrolux left it where it is\"}"
[[ -f $own/stays.mp4 && -f $own/after.mp4 ]] || fail "a file without a Trash was moved or removed"
[[ ! -e $XDG_DATA_HOME/Trash/files/stays.mp4 ]] || fail "the file reached the home Trash"
[[ $(cat "$own/stays.mp4") == stays ]] || fail "the file changed"

finish no_trash
