#!/usr/bin/env bash
# Home's tile actions hand a capture to the studio, against the Google stand-in: a person hovers a
# screenshot in Recents and clicks "Upload to the cloud"; the studio opens on the library and says Google
# Drive is not connected, with the Cloud Storage section unfolded on its Connect. Connecting there, going
# back to home and clicking "Make a share link" puts that very picture in Google Drive, which the share
# dialog's link and the section's last upload say, and the stand-in holds with that link's permission.
# The dark theme's run looks at the first step again. The stand-in's state file and the program's log
# are kept beside the screenshots.
# Arguments: run.sh, the live host, the fake cloud program, the browser stand-in, the output folder.
set -uo pipefail
run=$1
binary=$2
fake_cloud=$3
fake_browser=$4
out=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
trap 'kill -9 ${program:-} ${wm_pid:-} ${compositor:-} 2>/dev/null; kill -TERM ${cloud_pid:-} 2>/dev/null; cp "$home/cloud/state.json" "$home/program.out" "${log:-/dev/null}" "$out/" 2>/dev/null; rm -rf "$home"' EXIT
rm -rf "$out" && mkdir -p "$out"
source "$here/capture_session.sh"
abort() { fail "$*"; finish "live library cloud"; }

source "$here/google_stand_in.sh"

media=$XDG_DATA_HOME/com.vestrolux.desktop/media
mkdir -p "$media" "$(dirname "$store_index")"
shot=shot-$(date +%s%3N)
cp "$here/picture.png" "$media/$shot.png"
label="Quarterly planning board"

seed() {
  python3 - "$store_index" "$1" "$shot" "$label" <<'PY'
import json, os, sys, time
path, theme, shot, label = sys.argv[1:5]
index = json.load(open(path)) if os.path.exists(path) else {"inline": {}, "spilled": {}}
# Each run starts with the section folded; the drive's token lives one run (the test session's secret
# service keeps none), so the second run starts unconnected too.
index["inline"].pop("vestrolux_studio_cloud_collapsed", None)
index["inline"].update({"vestrolux_theme": theme,
                        "vestrolux_history": [{"id": shot, "url": "", "label": label, "filename": label,
                                               "file": f"{shot}.png", "capturedAt": int(shot[5:])}]})
json.dump(index, open(path, "w"))
PY
}
in_studio() { atspi document "Vestrolux Studio"; }
tile_place() { atspi dump 2>/dev/null | grep -F "'push button' '$label, " | head -1; }
# The tile's actions show while the pointer is over it, as they do for a person.
press_tile_action() {
  show_home
  timeout 5 xdotool windowactivate --sync "$home_id" 2>/dev/null
  # The tile is a button named by the label and the time it was taken ("…, 1 min ago").
  local place x y w h
  wait_for 'place=$(tile_place) && [[ -n $place ]]' ||
    abort "home's Recents does not show the screenshot"
  read -r x y w h <<<"$(sed -E 's/.* ([0-9]+),([0-9]+) ([0-9]+)x([0-9]+).*/\1 \2 \3 \4/' <<<"$place")"
  move_pointer $((x + w / 2)) $((y + h / 3))
  click_control "push button" "$1" || abort "no '$1' on the Recents tile"
}
studio_window() {
  wait_for 'studio_id=$(window_with_role studio) && is_viewable "$studio_id"' 600 || abort "no studio window"
  timeout 5 xdotool windowactivate --sync "$studio_id" 2>/dev/null
}

run_theme() {
  local theme=$1 all=${2:-}
  seed "$theme"
  start_program
  echo "-- $theme: Upload to the cloud with no drive connected"
  press_tile_action "Upload to the cloud"
  studio_window
  atspi waittext "Google Drive is not connected\." 60 >/dev/null || fail "the studio did not act on the upload: $(in_studio | tail -8)"
  atspi center dialog "Upload “$label” to the cloud" >/dev/null || fail "the upload dialog does not name the capture"
  wait_for '[[ $(stored vestrolux_studio_cloud_collapsed) == false ]]' || fail "the Cloud Storage section was not unfolded"
  snap "upload-not-connected-$theme"
  click_control "push button" "Done"
  wait_for '! atspi center dialog "Upload “$label” to the cloud" >/dev/null' || fail "Done did not close the dialog"
  [[ -n $all ]] || { end_program; return; }

  echo "-- $theme: Connect in the library's Cloud Storage section"
  click_control "push button" "Connect"
  atspi waittext "Connected as Ada Lovelace \(ada@example.com\)" 60 >/dev/null ||
    { snap "connect-failed-$theme"; abort "the library's cloud section did not connect: $(cat "$home/browser.log" 2>/dev/null)"; }
  snap "cloud-storage-connected-$theme"

  echo "-- $theme: Make a share link puts the picture in Google Drive"
  press_tile_action "Make a share link"
  studio_window
  atspi wait dialog "Share “$label”" 60 >/dev/null || abort "the studio did not act on the share: $(in_studio | tail -8)"
  # The dialog's Close turns to Done once the drive has answered.
  atspi wait "push button" "Done" 120 >/dev/null || fail "the share did not finish: $(in_studio | tail -8)"
  # The link itself, and the drive holds that very picture with the link's permission on it.
  in_studio >"$home/dialog.txt"
  grep -qE "^'entry' 'Share link' 'https://drive\.google\.com/file/d/[^/]+/view\?usp=sharing'$" "$home/dialog.txt" ||
    fail "the share dialog shows no Drive link: $(tail -6 "$home/dialog.txt")"
  local digest id
  digest=$(sha256sum "$media/$shot.png" | cut -d' ' -f1)
  wait_for 'id=$(state "[f[\"id\"] for f in s[\"files\"] if f[\"name\"] == \"quarterly-planning-board.png\" and f[\"sha256\"] == \"$digest\"][0]") && [[ -n $id ]]' ||
    fail "the stand-in does not hold the picture: $(state 's["files"]')"
  [[ $(state "[p['body'] for p in s['permissions'] if p['fileId'] == '$id']") == "[{'role': 'reader', 'type': 'anyone'}]" ]] ||
    fail "the picture has no link for anyone to view: $(state 's["permissions"]')"
  snap "share-link-$theme"
  click_control "push button" "Done"
  # The section's last upload names the picture as the drive stored it.
  atspi waittext "^quarterly-planning-board\.png$" 30 >/dev/null ||
    fail "Cloud Storage does not show the picture as the last upload: $(in_studio | grep -A1 "Last upload" | tail -2)"
  end_program
}

run_theme light all
run_theme dark
finish "live library cloud"
