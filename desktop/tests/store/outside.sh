#!/usr/bin/env bash
# The settings store and the edits database seen from outside: commands through vx-cmd, then the files
# on disk and the database through sqlite3, in a throwaway HOME.
set -uo pipefail
vx=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
store=$home/.local/share/com.vestrolux.desktop/store
db=$home/.local/share/com.vestrolux.desktop/edits.sqlite
fail() { echo "FAIL: $*"; exit 1; }
cmd() { HOME=$home "$vx" "$@"; }
hex() { printf %s "$1" | od -An -tx1 | tr -d ' \n'; }
repeat() { head -c "$1" /dev/zero | tr '\0' "$2"; }

# One value just past the inline limit spills to a blob, one at the limit stays inline; values keep
# their bytes (spacing and number spelling) exactly as sent.
big="\"$(repeat 16383 b)\""     # 16,385 bytes with its quotes
edge="\"$(repeat 16382 e)\""    # 16,384 bytes
printf '{"vestrolux_big":%s,"vestrolux_edge":%s,"vestrolux_n": 1.50 ,"__session__/x":1}' "$big" "$edge" >"$home/body"
cmd store_set --body "$home/body" 2>"$home/events" >/dev/null || fail "store_set"
grep -q '^event store://changed ' "$home/events" || fail "no store://changed event"
blob=$store/blobs/$(hex vestrolux_big).json
[[ -f $blob && $(cat "$blob") == "$big" ]] || fail "the 16,385-byte value is not in its blob"
# Members come in no particular order: the same members in any order give the same length.
index=$(cat "$store/index.json")
expected="{\"inline\":{\"vestrolux_edge\":$edge,\"vestrolux_n\":1.50,\"__session__/x\":1},\"spilled\":{\"vestrolux_big\":16385}}"
[[ ${#index} == "${#expected}" && $index == '{"inline":{'* && $index == *'},"spilled":{"vestrolux_big":16385}}' ]] \
  || fail "index.json: $(head -c 200 <<<"$index")"
for member in "\"vestrolux_edge\":$edge" '"vestrolux_n":1.50' '"__session__/x":1'; do
  [[ $index == *"$member"* ]] || fail "index.json lacks ${member:0:40}"
done

# Keys of the pages' per-run storage are gone once the store opens again.
[[ $(cmd store_get '{"keys":["__session__/x"]}') == "{}" ]] || fail "a __session__/ key survived a restart"

got=$(cmd store_get '{"keys":["vestrolux_n","vestrolux_big"]}') || fail "store_get"
[[ $got == "{\"vestrolux_n\":1.50,\"vestrolux_big\":$big}" || $got == "{\"vestrolux_big\":$big,\"vestrolux_n\":1.50}" ]] \
  || fail "store_get answered $(head -c 120 <<<"$got")"

printf '{"vestrolux_big":"small"}' | cmd store_set --body - >/dev/null 2>&1 || fail "overwrite"
[[ -e $blob ]] && fail "overwriting with a small value left the blob"
grep -q '"vestrolux_big":"small"' "$store/index.json" || fail "the small value is not inline"

# Text cut inside an emoji (a lone surrogate escape) is stored, announced and answered as success.
printf '{"vestrolux_cut":"x\\ud83d"}' | cmd store_set --body - 2>"$home/events" >"$home/answer" || fail "store_set of a cut text"
[[ $(cat "$home/answer") == null ]] || fail "store_set of a cut text answered $(cat "$home/answer")"
grep -qF 'event store://changed {"vestrolux_cut":{"newValue":"x\ud83d"}}' "$home/events" || fail "the cut text was not announced"
[[ $(cmd store_get '{"keys":["vestrolux_cut"]}') == '{"vestrolux_cut":"x\ud83d"}' ]] || fail "the cut text did not come back"

# A blob file no index names (left by a batch the program did not live to finish) is gone at the next start.
orphan=$store/blobs/$(hex vestrolux_orphan).json
printf '"left over"' >"$orphan"
cmd store_bytes_in_use >/dev/null || fail "store_bytes_in_use"
[[ -e $orphan ]] && fail "an orphan blob survived a start"

# Edits: saved and read back byte for byte; WAL, schema version 1, tables without row ids.
printf '{"edits": {"zoom": [1, 2.50], "t":"\xc3\xa9"}, "history": null}' >"$home/edits"
cmd edits_put --body "$home/edits" --header x-edits-kind=recording --header x-edits-id=rec-1.mp4 2>"$home/events" >/dev/null \
  || fail "edits_put"
grep -q '^event edits://changed ' "$home/events" || fail "no edits://changed event"
got=$(cmd edits_get '{"kind":"recording","ids":["rec-1.mp4","missing.mp4"]}') || fail "edits_get"
[[ $got == $'{"rec-1.mp4":{"edits":{"zoom": [1, 2.50], "t":"\xc3\xa9"}}}' ]] || fail "edits_get answered $got"
# Deleting announces only the rows really deleted.
[[ $(cmd edits_delete '{"kind":"recording","ids":["missing.mp4"]}' 2>"$home/events") == "[]" ]] || fail "deleted a missing row"
grep -q '^event edits://changed ' "$home/events" && fail "deleting nothing announced a change"
[[ $(cmd edits_delete '{"kind":"picture","ids":["rec-1.mp4"]}' 2>/dev/null) == "[]" ]] || fail "the kinds share a table"
[[ $(sqlite3 "$db" 'pragma journal_mode') == wal ]] || fail "not WAL"
[[ $(sqlite3 "$db" 'pragma user_version') == 1 ]] || fail "user_version is not 1"
[[ $(sqlite3 "$db" "select count(*) from sqlite_master where type='table' and sql like '%WITHOUT ROWID'") == 2 ]] \
  || fail "the two tables are not WITHOUT ROWID"
[[ $(cmd edits_delete '{"kind":"recording","ids":["rec-1.mp4"]}' 2>"$home/events") == '["rec-1.mp4"]' ]] || fail "edits_delete"
grep -qF 'event edits://changed {"kind":"recording","ids":["rec-1.mp4"]}' "$home/events" || fail "no event for the deletion"
echo "store and edits from outside: ok"
