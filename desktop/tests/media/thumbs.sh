#!/usr/bin/env bash
# The thumbnail cache from outside: names, missing pictures, writes that replace, deletions that count.
set -uo pipefail
source "$(dirname "$0")/session_lib.sh"

printf 'jpeg' >"$home/picture"
name200=$(head -c 196 /dev/zero | tr '\0' t).jpg
name201=$(head -c 197 /dev/zero | tr '\0' t).jpg
session <<S
thumb_missing {"names":[]}
thumb_write --header x-name=a.jpg --body $home/picture
thumb_missing {"names":["a.jpg","b.jpg","b.jpg"]}
thumb_missing {"names":[".jpg"]}
thumb_missing {"names":["clip.png"]}
thumb_missing {"names":["x.JPG"]}
thumb_missing {"names":["$name200"]}
thumb_missing {"names":["$name201"]}
thumb_write --body $home/picture
thumb_write --header x-name= --body $home/picture
thumb_write --header x-name=a.jpg {}
S
has 'answer thumb_missing []'
has "answer thumb_write \"$thumbs/a.jpg\""
has 'answer thumb_missing ["b.jpg","b.jpg"]'
has 'failure thumb_missing {"kind":"invalid","message":"not a media file name: \".jpg\""}'
has 'failure thumb_missing {"kind":"invalid","message":"not a thumbnail name: \"clip.png\""}'
has 'failure thumb_missing {"kind":"invalid","message":"not a thumbnail name: \"x.JPG\""}'
has "answer thumb_missing [\"$name200\"]"
has "failure thumb_missing {\"kind\":\"invalid\",\"message\":\"not a media file name: \\\"$name201\\\"\"}"
has 'failure thumb_write {"kind":"invalid","message":"x-name header missing"}'
has 'failure thumb_write {"kind":"invalid","message":"not a media file name: \"\""}'
has 'failure thumb_write {"kind":"invalid","message":"thumb_write takes a raw body"}'
[[ $(cat "$thumbs/a.jpg") == jpeg && ! -e $thumbs/a.jpg.partial ]] || fail "the thumbnail on disk"

# A write replaces the older picture of its name; a folder of a thumbnail's name counts as missing.
printf 'newer' >"$home/picture"
mkdir -p "$thumbs/folder.jpg"
printf 1 >"$thumbs/c.jpg"
session <<S
thumb_write --header x-name=a.jpg --body $home/picture
thumb_missing {"names":["folder.jpg","a.jpg"]}
thumb_delete {"names":["a.jpg","never.jpg"]}
thumb_delete {"names":["c.jpg","bad name.jpg"]}
S
has "answer thumb_write \"$thumbs/a.jpg\""
has 'answer thumb_missing ["folder.jpg"]'
has 'answer thumb_delete 1'
has 'failure thumb_delete {"kind":"invalid","message":"not a media file name: \"bad name.jpg\""}'
[[ ! -e $thumbs/a.jpg && ! -e $thumbs/c.jpg ]] || fail "deleted thumbnails are still there"

# Removal and write failures are the system's.
printf 1 >"$thumbs/kept.jpg"
unwritable "$thumbs"
session <<S
thumb_delete {"names":["never.jpg","kept.jpg"]}
thumb_write --header x-name=d.jpg --body $home/picture
S
writable "$thumbs"
has_either 'failure thumb_delete {"kind":"io","message":"Operation not permitted (os error 1)"}' \
  'failure thumb_delete {"kind":"io","message":"Permission denied (os error 13)"}'
has_either 'failure thumb_write {"kind":"io","message":"Operation not permitted (os error 1)"}' \
  'failure thumb_write {"kind":"io","message":"Permission denied (os error 13)"}'
[[ -e $thumbs/kept.jpg ]] || fail "a refused deletion removed the file"

finish "thumbnails"
