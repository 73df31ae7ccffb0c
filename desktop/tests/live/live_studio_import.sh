#!/usr/bin/env bash
# The studio opened with `import=1` (the program with its own pages, the studio asked for with that
# query once it is set up): the file dialog opens by itself once; the PNG chosen in it is brought in
# byte for byte as a screenshot and opens in the picture editor, first among the open screenshots. A
# dialog closed without a choice leaves the library as it was.
set -uo pipefail
run=$(realpath "$1")
binary=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
source "$here/../../../tests/support/file_chooser.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} 2>/dev/null; [[ -n ${VX_LIVE_SHOTS:-} ]] && cp -r "$shots" "$home/program.out" "$log" "$VX_LIVE_SHOTS" 2>/dev/null; rm -rf "$home"' EXIT
abort() { fail "$*"; finish "studio import live"; }
source "$here/capture_session.sh"
out=$shots
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
files=$home/files
mkdir -p "$files" "$(dirname "$store_index")"
DIALOG="Open a Video or Picture"

value() { /usr/bin/python3 -c 'import json,sys; print(json.dumps(eval(sys.argv[2], {}, {"v": json.load(open(sys.argv[1])).get("inline", {})})))' "$store_index" "$1" 2>/dev/null; }
shots_in_media() { find "$media" -maxdepth 1 -name 'shot-*.png' 2>/dev/null | sort; }
in_studio() { atspi document "Vestrolux Studio"; }
dialog_open() { [[ -n $(xdotool search --name "^$DIALOG\$" 2>/dev/null) ]]; }

# One picture already open in the picture editor: the chosen one goes in front of it.
convert -size 300x200 gradient:plum-white "$files/chosen.png"
convert -size 64x40 gradient:navy-orange "$home/earlier.png"
/usr/bin/python3 - "$store_index" "$home/earlier.png" <<'PY'
import base64, json, sys
picture = "data:image/png;base64," + base64.b64encode(open(sys.argv[2], "rb").read()).decode()
earlier = {"id": "earlier-1", "url": "", "label": "Earlier", "dataUrl": picture, "filename": "earlier"}
json.dump({"inline": {"captured_screenshots": [earlier], "captured_screenshots_count": 1}, "spilled": {}},
          open(sys.argv[1], "w"))
PY

export VX_LIVE_PRODUCT_PAGES=1 VX_LIVE_STUDIO_QUERY=import=1
media_files() { find "$media" -maxdepth 1 -type f 2>/dev/null | sort; }
library_keys() { value '[v.get(k) for k in ("captured_screenshots", "captured_screenshots_count", "vestrolux_history", "vestrolux_recordings")]'; }
before=$(library_keys)

echo "-- the dialog closed without a choice leaves the library as it was"
start_program
wait_for 'studio_id=$(window_with_role studio)' 300 || abort "no studio window"
wait_for dialog_open 300 || abort "the dialog \"$DIALOG\" did not open at load: $(in_studio | head -5)"
dialog=$(xdotool search --name "^$DIALOG\$" | head -1)
# A busy machine can take seconds to act on a key: each Escape gets 5 s before the next.
for _ in $(seq 12); do
  xdotool windowactivate --sync "$dialog" key Escape >/dev/null 2>&1
  wait_for '! dialog_open' 50 && break
done
! dialog_open || abort "Escape left the dialog open"
# The studio stays (its page, as a person sees it, in the snapshot: the accessibility tree of a page
# behind a dialog just closed is at times slow to fill, so it is not read here).
is_viewable "$studio_id" || fail "the studio went with the dialog"
snap dialog-closed
end_program || fail "the program did not end cleanly"
# Read once the program has ended, when everything it wrote is on disk.
[[ -z $(media_files) ]] || fail "a closed dialog wrote files: $(media_files)"
[[ $(library_keys) == "$before" ]] || fail "a closed dialog changed the library: $(library_keys)"

echo "-- the studio opens the file dialog by itself"
start_program
wait_for 'studio_id=$(window_with_role studio)' 300 || abort "no studio window"
wait_for dialog_open 300 || abort "the dialog \"$DIALOG\" did not open at load: $(in_studio | head -5)"
snap dialog-at-load
choose_in_dialog "$DIALOG" "$files/chosen.png"

echo "-- the chosen picture opens in the picture editor, first in the open set"
wait_for '[[ $(value "v[\"captured_screenshots\"][0][\"label\"]") == "\"chosen\"" ]]' ||
  abort "the chosen picture is not first among the open screenshots: $(value 'v.get("captured_screenshots")')"
[[ $(value '[s["label"] for s in v["captured_screenshots"]]') == '["chosen", "Earlier"]' ]] ||
  fail "the open screenshots: $(value '[s.get("label") for s in v["captured_screenshots"]]')"
[[ $(value 'v["captured_screenshots_count"]') == 2 ]] || fail "the open count: $(value 'v.get("captured_screenshots_count")')"
[[ $(shots_in_media | wc -l) == 1 ]] || fail "one picture file expected: $(shots_in_media)"
cmp -s "$(shots_in_media)" "$files/chosen.png" || fail "the imported picture differs from chosen.png"
[[ $(value 'v["vestrolux_history"][-1]["label"]') == '"chosen"' ]] || fail "history's last label: $(value 'v.get("vestrolux_history")')"
wait_for "atspi center image chosen >/dev/null" 300 || fail "the picture editor does not show the chosen picture: $(in_studio | head -20)"
# The query was read once: the editor's reload does not ask again.
! dialog_open || fail "the file dialog opened a second time"
snap editor-on-chosen

end_program || fail "the program did not end cleanly"
finish "studio import live"
