#!/usr/bin/env bash
# The program's tray icon as a desktop's tray sees it: the stand-in watcher reads the item and its menu
# over the session bus and clicks items. Started in the background, the program shows only the icon;
# the menu opens the windows; Quit ends the program with 0 and no close hint. Without a watcher the
# program still starts and says why the icon is not shown. A login entry another program left is
# pointed at this one at start-up, validates, and `gio launch` of it starts the program in the tray.
set -uo pipefail
binary=$1
watcher_script=$2
source "$(dirname "$0")/../x11_session.sh"
trap 'kill -9 ${program:-} ${watcher:-} 2>/dev/null; rm -rf "$home"' EXIT

watcher_call() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method "org.vestrolux.FakeWatcher.$1" "${@:2}"
}
name_owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
# gdbus prints a string answer as ('…',); the JSON inside is read by Python.
shown() { watcher_call Show "'$item'" | /usr/bin/python3 -c 'import ast,sys; print(ast.literal_eval(sys.stdin.read())[0])'; }
json_get() { /usr/bin/python3 -c "import json,sys; d=json.load(sys.stdin); print(json.dumps($1, ensure_ascii=False))"; }

# A login entry left by a program elsewhere; the start points it at this program.
export XDG_CONFIG_HOME=$HOME/config
entry=$XDG_CONFIG_HOME/autostart/Vestrolux.desktop
mkdir -p "$(dirname "$entry")"
printf '[Desktop Entry]\nType=Application\nName=Vestrolux\nExec=/nonexistent/vestrolux --background\n' >"$entry"

# --- no watcher: the program starts, warns, and keeps running
"$binary" --background >"$home/program.out" 2>&1 &
program=$!
wait_for 'in_log "setup: done"' || fail "set-up did not finish without a tray watcher"
wait_for 'in_log "tray: the icon is not in a desktop tray: no StatusNotifierWatcher on the session bus"' \
  || fail "no warning that the icon has no tray"
kill -0 $program 2>/dev/null || fail "the program ended without a tray watcher"
end_program
rm -f "$log"
grep -qxF "Exec=\"$(readlink -f "$binary")\" --background" "$entry" || fail "the login entry was not repointed: $(cat "$entry")"
desktop-file-validate "$entry" || fail "the login entry does not validate"

# --- with the stand-in watcher
/usr/bin/python3 "$watcher_script" &
watcher=$!
wait_for 'name_owned org.kde.StatusNotifierWatcher' || fail "the stand-in watcher did not start"
"$binary" --background >>"$home/program.out" 2>&1 &
program=$!
wait_for 'item=$(watcher_call Items | grep -o "org.kde.StatusNotifierItem-[0-9-]*")' \
  || fail "the program did not register its icon"
wait_for 'in_log "setup: done"' || fail "set-up did not finish"
! window_with_role home >/dev/null || fail "a start in the background opened the home window"

steps=$(grep -o "setup: [a-z ]*" "$log" | tr '\n' '|')
[[ $steps == *"setup: assistant bridge|setup: tray|setup: publishing|setup: shortcuts|setup: start at login|setup: first window|"* ]] \
  || fail "set-up steps out of order: $steps"

menu=$(shown)
[[ $(json_get 'd["properties"]["Title"]' <<<"$menu") == '"Vestrolux"' ]] || fail "title: $menu"
[[ $(json_get 'd["properties"]["IconPixmap"]' <<<"$menu") == '[[32, 32, 4096]]' ]] || fail "pixmap: $menu"
icon_file=$(json_get 'd["properties"]["IconThemePath"] + "/" + d["properties"]["IconName"] + ".png"' <<<"$menu")
size=$(/usr/bin/python3 -c "import struct,sys; b=open($icon_file,'rb').read(24); print(b[:8]==b'\x89PNG\r\n\x1a\n', *struct.unpack('>II', b[16:24]))")
[[ $size == "True 32 32" ]] || fail "the icon file is not a 32×32 PNG: $size"
labels=$(json_get '[e.get("label", "---") for e in d["layout"]["entries"]]' <<<"$menu")
expected='["Capture Screen", "Capture Area", "Capture Window", "All-in-One Capture", "---", "Start Recording", "---", "Open Vestrolux", "Open Studio", "Open Recorder", "Settings…", "---", "Quit Vestrolux"]'
[[ $labels == "$expected" ]] || fail "menu: $labels"
shortcut() { json_get "[e.get('shortcut') for e in d['layout']['entries'] if e.get('label') == '$1'][0]" <<<"$menu"; }
[[ $(shortcut "Settings…") == '[["Control", "comma"]]' ]] || fail "Settings… shortcut: $(shortcut "Settings…")"
[[ $(shortcut "Open Studio") == '[["Control", "Alt", "Super", "o"]]' ]] || fail "Open Studio shortcut: $(shortcut "Open Studio")"

for pair in "Open Vestrolux:home" "Settings…:settings" "Open Studio:studio"; do
  label=${pair%%:*} role=${pair##*:}
  watcher_call Click "'$item'" "'$label'" | grep -q true || fail "no item $label"
  wait_for 'id=$(window_with_role '"$role"') && is_viewable "$id"' || fail "$label did not show the $role window"
done
watcher_call Click "'$item'" "'Capture Screen'" >/dev/null
wait_for 'window_with_role worker >/dev/null' || fail "Capture Screen did not open the worker"

watcher_call Click "'$item'" "'Quit Vestrolux'" >/dev/null
wait $program
code=$?
((code == 0)) || fail "Quit ended the program with $code"
grep -rqs "vestrolux_cmd_q_explained" "$XDG_DATA_HOME/com.vestrolux.desktop/store" \
  && fail "Quit showed the close hint"

# --- a start at login: the entry starts the program with its icon and no window
rm -f "$log"
first=$item
gio launch "$entry" >>"$home/program.out" 2>&1 || fail "gio could not launch the login entry"
wait_for 'item=$(watcher_call Items | grep -o "org.kde.StatusNotifierItem-[0-9-]*" | grep -vx "$first")' \
  || fail "the login start registered no icon"
program=$(cut -d- -f2 <<<"$item")
wait_for 'in_log "setup: done"' || fail "the login start did not finish set-up"
! window_with_role home >/dev/null || fail "the login start opened the home window"
kill -TERM "$program"
wait_for '! kill -0 $program 2>/dev/null' || fail "the login start did not end on SIGTERM"
finish "tray"
