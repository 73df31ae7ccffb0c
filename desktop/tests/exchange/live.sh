#!/usr/bin/env bash
# The exchange module in the running program, on its own display and session bus: reveal through the
# shell's opener (FileManager1 fake), export notices (notification server fake) and the click that
# reveals the file, a clipboard copy read back and pasted by another program (xclip), and the GTK file
# and folder dialogs driven by xdotool.
set -uo pipefail
host=$1
fake_file_manager=$2
pages=$3
here=$(dirname "$0")
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
source "$here/../../../tests/support/file_chooser.sh"
export TMPDIR=$home/tmp XDG_CONFIG_HOME=$home/config
trap 'kill ${program:-} ${fm:-} ${notices:-} ${wm_pid:-} 2>/dev/null; rm -rf "$home"' EXIT
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
downloads=$HOME/Downloads
outside=$home/outside
mkdir -p "$TMPDIR" "$media" "$downloads" "$outside/chosen" "$outside/unpicked" "$home/pages"
printf 'a take' >"$media/clip.mp4"
cp "$pages/../../shell/pages/picture.png" "$media/shot.png"
printf 'a picture' >"$outside/SHOT.PNG"
cp -r "$pages/." "$home/pages/"
cp "$(dirname "$0")/../../../tests/support/pages/common.js" "$home/pages/"  # the fixture pages' shared calls
cat >"$home/pages/paths.js" <<JS
window.fixture = { media: "$media", downloads: "$downloads", outsideFile: "$outside/SHOT.PNG",
                   chosen: "$outside/chosen", unpicked: "$outside/unpicked" };
JS

owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$1" \
    2>/dev/null | grep -q 'boolean true'
}
"$fake_file_manager" "$home/shown" &
fm=$!
# Its own interpreter: the D-Bus bindings are the system's.
/usr/bin/python3 "$here/../../../tests/support/stand_ins/fake_notifications.py" "$home/notices" &
notices=$!
wait_for 'owned org.freedesktop.FileManager1 && owned org.freedesktop.Notifications' ||
  { fail "the fakes did not start"; finish "exchange live"; }
start_window_manager "$home" || { fail "no window manager"; finish "exchange live"; }

VX_TEST_PAGES=$home/pages "$host" >"$home/program.out" 2>&1 &
program=$!

wait_for 'in_log "PICKING A FILE" || ! kill -0 $program 2>/dev/null' || fail "the home page did not reach the file pick"
choose_in_dialog "Choose a Picture" "$outside/SHOT.PNG"
wait_for 'in_log "PICKING A FOLDER" || ! kill -0 $program 2>/dev/null' || fail "the settings page did not reach the folder pick"
# The folder dialog opens in the folder to pick (a typed folder name only completes in the entry).
choose_in_dialog "Fixture folder" ""
wait_for 'in_log "TEST DONE" || in_log "CHECK script FAIL" || ! kill -0 $program 2>/dev/null' || fail "the pages did not finish"
for name in reveal-own reveal-outside reveal-missing reveal-relative reveal-dot-dot export-recording export-video \
            reveal-saved clipboard-copy file-pick reveal-picked unpicked-refused folder-dialog picked-used; do
  in_log "CHECK $name ok" || fail "check $name: $(grep "CHECK $name" "$log" || echo missing)"
done

# Reveal: the file manager got exactly the allowed files, each as its URI.
grep -qx "ShowItems file://$media/clip.mp4" "$home/shown" || fail "the page's reveal: $(cat "$home/shown" 2>&1)"
grep -qx "ShowItems file://$downloads/quiet.mp4" "$home/shown" || fail "the saved file's reveal"
grep -qx "ShowItems file://$outside/SHOT.PNG" "$home/shown" || fail "the picked file's reveal"
[[ $(wc -l <"$home/shown") == 3 ]] || fail "refused reveals reached the file manager: $(cat "$home/shown")"

# Notices: one for the recording, none for the video; its button shows the exported file.
[[ $(grep -c '"summary": "Recording saved"' "$home/notices") == 1 ]] || fail "notices: $(cat "$home/notices" 2>&1)"
[[ $(wc -l <"$home/notices") == 1 ]] || fail "the video export posted a notice: $(cat "$home/notices")"
read -r id action < <(python3 -c 'import json,sys; n=json.loads(open(sys.argv[1]).readline()); print(n["id"], n["actions"][0]) if n["body"] == "clip.mp4" else None' "$home/notices")
[[ -n ${action:-} ]] || fail "the notice has no body clip.mp4 or no button: $(cat "$home/notices")"
gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
  --method org.vestrolux.FakeNotifications.Invoke "${id:-0}" "${action:-default}" >/dev/null
wait_for "grep -qx 'ShowItems file://$downloads/clip.mp4' '$home/shown'" || fail "the notice's button did not reveal the export"

# Clipboard: the program owns it; another program reads the targets, the picture and the file.
targets=$(xclip -selection clipboard -t TARGETS -o 2>&1)
for target in x-special/gnome-copied-files text/uri-list image/png; do
  grep -qx "$target" <<<"$targets" || fail "clipboard target $target missing: $targets"
done
uri=$(xclip -selection clipboard -t text/uri-list -o 2>/dev/null | tr -d '\r' | head -1)
shared=${uri#file://}
[[ $uri == file://$TMPDIR/* && $shared == */shot.png ]] || fail "the uri-list does not name a shared copy: $uri"
[[ $(xclip -selection clipboard -t x-special/gnome-copied-files -o 2>/dev/null) == $'copy\n'"$uri" ]] ||
  fail "gnome-copied-files: $(xclip -selection clipboard -t x-special/gnome-copied-files -o 2>&1)"
xclip -selection clipboard -t image/png -o 2>/dev/null | cmp -s - "$media/shot.png" || fail "image/png differs from the file"
cp "$shared" "$home/pasted.png" 2>/dev/null && cmp -s "$home/pasted.png" "$media/shot.png" || fail "pasting the file failed"
[[ $(stat -c %a "$(dirname "$shared")") == 700 ]] || fail "the share folder is not 0700"

kill "$program"
wait "$program"
finish "exchange live"
