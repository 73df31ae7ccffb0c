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

# Reading a paste while xclip owns the clipboard: $1 the target, $2 the file it serves, $3 the folder
# the read goes to.
read_offer() {
  mkdir -p "$3"
  xclip -quiet -selection clipboard -t "$1" -i "$2" >/dev/null 2>&1 &
  local clipper=$! i
  for i in $(seq 100); do
    xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx "$1" && break
    sleep 0.1
  done
  "$check" read "$3" || fail "reading the $1 paste"
  kill "$clipper" 2>/dev/null
  wait "$clipper" 2>/dev/null
}

convert -size 40x30 gradient:red-blue "$work/real.png"
read_offer image/png "$work/real.png" "$work/read-png"
cmp -s "$work/read-png/png" "$work/real.png" || fail "a pasted PNG did not come byte for byte"
[[ ! -s $work/read-png/uris ]] || fail "a pasted picture gave addresses: $(cat "$work/read-png/uris")"

convert "$work/real.png" "$work/real.bmp"
read_offer image/bmp "$work/real.bmp" "$work/read-bmp"
[[ $(head -c 8 "$work/read-bmp/png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "a pasted BMP did not become a PNG"
[[ $(compare -metric AE "$work/read-bmp/png" "$work/real.bmp" null: 2>&1) == 0 ]] || fail "the pasted BMP's pixels changed"

# A cut's action line, a comment and an address of another scheme are no files; both copies' files are.
printf 'cut\nfile:///tmp/a%%20b.png\r\nhttps://example.com/x.png\nfile:///tmp/c.txt\n' >"$work/copied"
read_offer x-special/gnome-copied-files "$work/copied" "$work/read-copied"
[[ $(cat "$work/read-copied/uris") == $'file:///tmp/a%20b.png\nfile:///tmp/c.txt' ]] || fail "copied files: $(cat "$work/read-copied/uris")"
[[ ! -s $work/read-copied/png ]] || fail "copied files gave a picture"
printf '# a comment\r\nfile:///tmp/d.png\r\n' >"$work/list"
read_offer text/uri-list "$work/list" "$work/read-list"
[[ $(cat "$work/read-list/uris") == "file:///tmp/d.png" ]] || fail "uri list: $(cat "$work/read-list/uris")"

printf 'only words' >"$work/words"
read_offer UTF8_STRING "$work/words" "$work/read-words"
[[ ! -s $work/read-words/uris && ! -s $work/read-words/png ]] || fail "a text paste gave a file or a picture"

((failures)) && exit 1
echo "clipboard: all checks passed"
