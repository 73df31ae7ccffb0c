#!/usr/bin/env bash
# The studio's library in the real program over a seeded library of 45 captures (one recording whose
# file is gone, one picture that is only pinned): heading, counts and cards, "Load more", the gone card's
# one action, and deletes done with keys only that send every file of a capture to the XDG Trash and
# take its record, thumbnail, edits and cloud keys with it; home's Recents follows a delete at once.
set -uo pipefail
run=$(realpath "$1")
binary=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "library live"; }
source "$here/capture_session.sh"
out=$shots
data=$XDG_DATA_HOME/com.vestrolux.desktop
media=$data/media
thumbs=$XDG_CACHE_HOME/com.vestrolux.desktop/thumbs
trash=$XDG_DATA_HOME/Trash/files
mkdir -p "$media" "$thumbs" "$(dirname "$store_index")"

# ---- the seeded library: 15 recordings (the 8th has no file), 29 screenshots, 1 picture only pinned ----
now=$(date +%s%3N)
convert -size 64x40 gradient:navy-orange "$home/pixel.png"
recordings=() history=()
for n in $(seq 1 15); do recordings+=("rec-$((now - n * 60000))"); done
for n in $(seq 1 29); do history+=("shot-$((now - 900000 - n * 60000))"); done
for id in "${recordings[@]}"; do [[ $id == "${recordings[7]}" ]] || printf 'a take' >"$media/$id.mp4"; done
for id in "${history[@]}"; do cp "$home/pixel.png" "$media/$id.png"; done
doomed=${recordings[0]} doomed_shot=${history[0]} gone=${recordings[7]}
for extra in cam.webm telemetry.json audio-mic.m4a; do printf 'x' >"$media/$doomed.$extra"; done
cp "$home/pixel.png" "$media/$doomed_shot.picture-1.png"
cp "$home/pixel.png" "$thumbs/$doomed.jpg"
/usr/bin/python3 - "$store_index" "$now" "$thumbs" "$home/pixel.png" "${recordings[@]}" -- "${history[@]}" <<'PY'
import base64, json, sys
index, now, thumbs, pixel = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
rest = sys.argv[5:]
cut = rest.index("--")
recordings, history = rest[:cut], rest[cut + 1:]
def recording(n, id):
    record = {"id": id, "createdAt": int(id[4:]), "durationMs": 65000, "bytes": 6, "width": 1280, "height": 720,
              "source": "screen", "hasAudio": False, "hasWebcam": False, "label": f"Take {n + 1}",
              "thumbnailFailed": True, "thumbnailAttempt": 2}
    if n == 0:
        record.pop("thumbnailFailed"), record.pop("thumbnailAttempt")
        record["thumbnail"] = f"asset://localhost{thumbs}/{id}.jpg"
    return record
values = {
    "vestrolux_recordings": [recording(n, id) for n, id in enumerate(recordings)],
    "vestrolux_history": [{"id": id, "url": "", "label": f"Shot {n + 1}", "filename": f"Shot {n + 1}",
                           "file": f"{id}.png", "capturedAt": int(id[5:])} for n, id in enumerate(history)][::-1],
    "vestrolux_pinned_screenshots": [{"id": "pinned-only", "url": "", "label": "Pinned only",
                                      "pinnedAt": now - 5000}],
    "vestrolux_picture:pinned-only": "data:image/png;base64," + base64.b64encode(open(pixel, "rb").read()).decode(),
    f"vestrolux_project_change:{recordings[0]}": 3,
    f"vestrolux_project_sync:{recordings[0]}": {"at": now},
}
json.dump({"inline": values}, open(index, "w"))
PY
sqlite3 "$data/edits.sqlite" \
  "CREATE TABLE recording_edits (id TEXT PRIMARY KEY, edits TEXT NOT NULL, history TEXT, updated_at INTEGER NOT NULL) WITHOUT ROWID;
   CREATE TABLE picture_edits (id TEXT PRIMARY KEY, edits TEXT NOT NULL, updated_at INTEGER NOT NULL) WITHOUT ROWID;
   PRAGMA user_version = 1;
   INSERT INTO recording_edits VALUES ('$doomed', '{}', NULL, 1), ('${recordings[1]}', '{}', NULL, 1);
   INSERT INTO picture_edits VALUES ('$doomed_shot', '{\"config\":{}}', 1);"

value() { /usr/bin/python3 -c 'import json,sys; print(json.dumps(eval(sys.argv[2], {}, {"v": json.load(open(sys.argv[1])).get("inline", {})})))' "$store_index" "$1" 2>/dev/null; }
recording_ids() { value '[r["id"] for r in v.get("vestrolux_recordings", [])]'; }
history_ids() { value '[r["id"] for r in v.get("vestrolux_history", [])]'; }
edits_rows() { sqlite3 "$data/edits.sqlite" "SELECT id FROM $1 ORDER BY id" | tr '\n' ' '; }
# Every node of the studio's page (home shares the window title, not the page title), and its cards:
# one toolbar each, named by the card's title.
in_studio() { atspi document "Vestrolux Studio"; }
in_home() { atspi document "Vestrolux"; }
cards() { in_studio | grep -c "^'tool bar'"; }
# Whether the studio's page holds that text (a node's name or text, as a screen reader reads it).
studio_has() { in_studio | grep -F -- "$1" >/dev/null; }
# Whether the studio's page holds every one of those texts, in one look at it (a look reads every node
# of the page); the texts it lacks are left in `lacking`.
studio_has_all() {
  local tree text
  lacking=("$@")
  tree=$(in_studio) || return 1
  lacking=()
  for text; do grep -qF -- "$text" <<<"$tree" || lacking+=("$text"); done
  ((${#lacking[@]} == 0))
}
focused() { atspi focused; }
press() { xdotool key --clearmodifiers "$@"; }

start_program
echo "-- home's Show all opens the library"
click_control "$BUTTON" "Show all"
wait_for 'studio_id=$(window_with_role studio) && is_viewable "$studio_id"' || abort "no studio window"
wait_for 'studio_has "Open something you made, or a video or picture from your computer."' 300 ||
  abort "no library heading: $(in_studio | head -5)"
library_texts=("'heading' 'Studio'" "'heading' 'Library'" "Library\\n45 captures\\n" "'page tab' 'All'"
  "'page tab' 'Recordings · 15'" "'page tab' 'Screenshots · 30'" "'panel' 'Take 1'" "'panel' 'Shot 1'"
  "'panel' 'Pinned only'" "Pinned · Today")
wait_for 'studio_has_all "${library_texts[@]}"' 20 || for text in "${lacking[@]}"; do fail "the library lacks $text"; done
wait_for '[[ $(cards) == 20 ]]' 20 || fail "20 cards expected first: $(cards)"
snap library-first

echo "-- Load more adds 20"
# Below the fold: pressed as a screen reader activates it.
wait_for 'atspi press "$BUTTON" "Load more captures · 25 more"' 30 || fail "no \"Load more captures · 25 more\""
wait_for '[[ $(cards) == 40 ]]' 20 || fail "40 cards expected after Load more: $(cards)"
studio_has "'push button' 'Load more captures · 5 more'" || fail "no \"Load more captures · 5 more\""

echo "-- the gone card offers only Remove from library"
tree=$(in_studio)
gone_actions=$(grep -A6 "^'tool bar' 'Take 8'" <<<"$tree" | grep "^'push button'" | cut -d"'" -f4)
[[ $gone_actions == "Remove from library" ]] || fail "the gone card's actions: ${gone_actions:-none}"
grep -qF -- "Take 8\\nNot in the captures folder Deleted or moved outside Vestrolux" <<<"$tree" ||
  fail "the gone card does not say its file is gone"
snap library-all

echo "-- keys only: Tab reaches cards and their actions, Menu opens a card's menu, Enter confirms"
xdotool windowactivate --sync "$studio_id" >/dev/null 2>&1
tab_to "Take 1" || fail "Tab did not reach the card Take 1 (at $(focused))"
press Tab
[[ $(focused) == "Open" ]] || fail "Tab from a card does not reach its first action (at $(focused))"
press shift+Tab
press Menu
wait_for 'studio_has "'"'menu item' 'Move to Trash'"'"' 100 || fail "Menu did not open the card's menu: $(in_studio | grep -i menu)"
menu_items=()
for item in "Open" "Show in File Manager" "Save a Copy" "Share…" "Upload to the cloud" "Move to Trash"; do
  menu_items+=("'menu item' '$item'")
done
wait_for 'studio_has_all "${menu_items[@]}"' 20 || for item in "${lacking[@]}"; do fail "the card's menu lacks $item"; done
press End # the menu ends with Move to Trash
press Return
wait_for 'studio_has "Move “Take 1” to the Trash?"' 100 || fail "no delete question for Take 1"
snap delete-question
press Return
wait_for '[[ -f $trash/$doomed.mp4 ]]' || fail "$doomed.mp4 is not in the Trash"
for extra in cam.webm telemetry.json audio-mic.m4a; do
  [[ -f $trash/$doomed.$extra ]] || fail "$doomed.$extra did not go to the Trash"
done
[[ -z $(find "$media" -name "$doomed.*") ]] || fail "files of $doomed stayed: $(find "$media" -name "$doomed.*")"
wait_for '[[ $(recording_ids) != *"$doomed"* ]]' || fail "the record of $doomed stayed"
wait_for '[[ ! -f $thumbs/$doomed.jpg ]]' || fail "the thumbnail of $doomed stayed"
wait_for '[[ $(edits_rows recording_edits) == "${recordings[1]} " ]]' || fail "recording edits left: $(edits_rows recording_edits)"
# The cloud keys go in a write of their own after the edits rows.
cloud_keys_of() { value "[k for k in v if k.endswith(':$1')]"; }
wait_for '[[ $(cloud_keys_of "$doomed") == "[]" ]]' 100 || fail "cloud keys of $doomed stayed: $(cloud_keys_of "$doomed")"
wait_for 'studio_has "44 captures"' 100 || fail "the count did not drop to 44"

echo "-- a screenshot takes its placed pictures"
tab_to "Shot 1" || fail "Tab did not reach the card Shot 1 (at $(focused))"
press Menu
wait_for 'studio_has "'"'menu item' 'Move to Trash'"'"' 100 || fail "Menu did not open Shot 1's menu"
press End # the menu ends with Move to Trash
press Return
wait_for 'studio_has "Move “Shot 1” to the Trash?"' 100 || fail "no delete question for Shot 1"
press Return
wait_for '[[ -f $trash/$doomed_shot.png && -f $trash/$doomed_shot.picture-1.png ]]' ||
  fail "the screenshot and its placed picture are not both in the Trash"
wait_for '[[ $(history_ids) != *"$doomed_shot"* ]]' || fail "the history kept $doomed_shot"
wait_for '[[ -z $(edits_rows picture_edits) ]]' || fail "picture edits left: $(edits_rows picture_edits)"

echo "-- the gone recording is removed without a question"
wait_for 'atspi press "$BUTTON" "Remove from library"' 30 || fail "no \"Remove from library\""
wait_for '[[ $(recording_ids) != *"$gone"* ]]' || fail "the gone record stayed"

echo "-- home's Recents follows the deletes at once"
show_home
home_lists() { in_home >"$out/home-tree.txt" && grep -qE "Take 2([^0-9]|\$)" "$out/home-tree.txt" && ! grep -qE "Take 1([^0-9]|\$)" "$out/home-tree.txt"; }
wait_for home_lists 30 || fail "home's Recents still shows Take 1 or lacks Take 2 (home-tree.txt)"
snap home-after

echo "-- a delete in home's Recents leaves the open studio at once"
studio_has_all "42 captures" "'panel' 'Take 2'" ||
  fail "the studio does not count 42 captures or show Take 2 before the delete in home: it lacks ${lacking[*]}"
xdotool windowactivate --sync "$home_id" >/dev/null 2>&1
# The newest tile (Take 2) comes first, and its Delete is the first one Tab reaches.
tab_to "Delete" 60 || fail "Tab did not reach a tile's Delete in home (at $(focused))"
press Return
# The question is a modal dialog, which the page's document need not hold; any window's text will do.
wait_for 'atspi waittext "Move “Take 2” to the Trash\\?" 1 >/dev/null' 100 || fail "home did not ask to move Take 2 to the Trash"
# The question opens on Cancel; Tab moves to its confirming button.
tab_to "Move to Trash" 4 || fail "Tab did not reach home's \"Move to Trash\" (at $(focused))"
press Return
wait_for '[[ -f $trash/${recordings[1]}.mp4 ]]' || fail "${recordings[1]}.mp4 is not in the Trash"
wait_for 'studio_has "41 captures"' 100 || fail "the studio's count did not drop to 41 after the delete in home"
studio_has "'panel' 'Take 2'" && fail "the studio still shows Take 2 after the delete in home"
snap studio-after-home-delete

# The library in each theme the header's button cycles through, for a person to look at.
for turn in 1 2; do
  theme=$(in_studio | grep -o "'push button' 'Theme: [A-Za-z]*'" | head -1 | cut -d"'" -f4)
  [[ -n $theme ]] && atspi press "$BUTTON" "$theme"
  wait_for '! studio_has "'"'$theme'"'"' 30
  snap "library-theme-$turn"
done
snap library-after

finish "library live"
