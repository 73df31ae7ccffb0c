#!/usr/bin/env bash
# The clipboard from a second program: xclip lists the file targets naming the file, and for a PNG
# reads image/png byte for byte. Run under xvfb-run.
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

printf '\x89PNG\r\n\x1a\nnot really a picture, but its bytes must arrive unchanged \x00\xff' >"$work/shot é.png"
mkdir -p "$work/png" "$work/file"
"$check" "$work/shot é.png" 1 "$work/png" || fail "the PNG offer"
for t in x-special/gnome-copied-files text/uri-list image/png; do
  grep -qx "$t" "$work/png/TARGETS" || fail "no target $t: $(cat "$work/png/TARGETS")"
done
uri="file://$work/shot%20%C3%A9.png"
[[ $(cat "$work/png/x-special_gnome-copied-files") == "copy"$'\n'"$uri" ]] || fail "copied files: $(cat "$work/png/x-special_gnome-copied-files")"
[[ $(tr -d '\r' <"$work/png/text_uri-list") == "$uri" ]] || fail "uri list: $(cat "$work/png/text_uri-list")"
cmp -s "$work/png/image_png" "$work/shot é.png" || fail "image/png differs from the file"

printf 'video' >"$work/clip.mp4"
"$check" "$work/clip.mp4" 0 "$work/file" || fail "the file offer"
! grep -qx image/png "$work/file/TARGETS" || fail "a video offered image/png"
grep -qx x-special/gnome-copied-files "$work/file/TARGETS" || fail "no file target for a video"

((failures)) && exit 1
echo "clipboard: all checks passed"
