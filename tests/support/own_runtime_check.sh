#!/usr/bin/env bash
# Checks that with_display.sh gives its command runtime folders of its own: the program's socket folder
# starts empty even while another test's program has sockets there, and what the command leaves in it
# is gone afterwards. Skipped (77) where the system allows no mount namespace.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
unshare -m true 2>/dev/null || { echo "SKIPPED: no mount namespace here"; exit 77; }
shared=/tmp/vestrolux-$UID
mark=own-runtime-check-$$
mkdir -m 0700 -p "$shared" && touch "$shared/$mark.outside" || { echo "FAIL: cannot write $shared"; exit 1; }
trap 'rm -f "$shared/$mark.outside" "$shared/$mark.inside"' EXIT
inside=$(bash "$here/with_display.sh" bash -c 'ls -A "$1"; touch "$1/$2.inside"' _ "$shared" "$mark" 2>&1)
status=0
[[ -z $inside ]] || { echo "FAIL: the command's folder was not empty: $inside"; status=1; }
[[ -e $shared/$mark.inside ]] && { echo "FAIL: a file made inside shows outside"; status=1; }
[[ -e $shared/$mark.outside ]] || { echo "FAIL: the folder outside lost its file"; status=1; }
((status)) || echo "own runtime folders: checked"
exit $status
