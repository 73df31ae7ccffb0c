#!/usr/bin/env bash
# Targets, screenshots, previews and app icons through vx-cmd on a real X server with a window
# manager, against windows of a helper and ImageMagick's own grab.
set -uo pipefail
vx=$1
helper=$2
home=$(mktemp -d)
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config
media=$XDG_DATA_HOME/com.vestrolux.desktop/media
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
wait_for() {
  for _ in $(seq 600); do
    eval "$1" && return 0
    sleep 0.05
  done
  return 1
}
cleanup() {
  exec 7>&- 8>&- 9>&- 2>/dev/null
  [[ -n ${wm_pid:-} ]] && kill "$wm_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

source "$(dirname "$0")/../../../tests/support/window_manager.sh"
start_window_manager "$home" || { echo "FAIL: openbox did not start"; exit 1; }

mkfifo "$home/in"
"$helper" 'Red  |ff0000|100|100|400|300|icon' 'Cover|00ffff|150|150|100|100|noclass' 'Tool|00ff00|600|100|200|200|utility' \
  'Mini|0000ff|100|500|300|200|minimised' 'Small|ffffff|900|600|40|40' 'Hidden|ffffff|900|600|200|200|unmapped' \
  'Badicon|888888|1200|600|200|200|badicon' 'Top|ffff00|350|300|100|60|above' 'Nopid|ff00ff|1500|100|200|200|nopid' \
  <"$home/in" >"$home/ids" &
helper_pid=$!
exec 7>"$home/in"
wait_for '[[ $(wc -l <"$home/ids") -eq 9 ]]' || fail "helper windows did not open"
id_of() { awk -v t="$1" '$1 == t {print $2}' "$home/ids"; }
wait_for 'xprop -root _NET_CLIENT_LIST | grep -q "$(printf "0x%x" "$(id_of Badicon)")"' || { fail "windows not managed"; exit 1; }
wait_for '"$vx" capture_targets "{}" | grep -q "\"title\":\"Mini\".*\"onScreen\":false"' || fail "minimised window not listed as off screen"

call() { "$vx" "$@" 2>&1; }
expect() {  # expect <what> <expected text in the answer> <command> <args>
  local what=$1 expected=$2
  shift 2
  local answer
  answer=$(call "$@")
  [[ $answer == *"$expected"* ]] || fail "$what: got $answer"
}

targets=$(call capture_targets '{}')
[[ $targets == '[{"kind":"display","id":1,"title":"Display 1","appName":null,"frame":{"x":0.0,"y":0.0,"width":1920.0,"height":1080.0},"scale":1.0,"pid":null,"onScreen":true},'* ]] \
  || fail "display entry: $targets"
for absent in Tool Small Hidden; do [[ $targets == *"\"title\":\"$absent\""* ]] && fail "$absent listed"; done
# App names: the desktop entry's name, else the window's class, else the program's file name.
[[ $targets == *"\"id\":$(id_of Red),\"title\":\"Red\",\"appName\":\"VxXWindows\""*"\"pid\":$helper_pid,\"onScreen\":true"* ]] || fail "Red entry: $targets"
[[ $targets == *"\"title\":\"Cover\",\"appName\":\"vx-x-windows\""* ]] || fail "Cover entry (no class): $targets"
# A window that states no process id gets it from the server, and with it its app name.
[[ $targets == *"\"title\":\"Nopid\",\"appName\":\"VxXWindows\""*"\"pid\":$helper_pid,"* ]] || fail "Nopid entry: $targets"
mkdir -p "$XDG_DATA_HOME/applications"
# GIO lists only entries whose program exists.
printf '[Desktop Entry]\nType=Application\nName=Helper Windows\nExec=%s\nStartupWMClass=VxXWindows\n' "$helper" \
  >"$XDG_DATA_HOME/applications/vx-helper.desktop"
named=$(call capture_targets '{}')
[[ $named == *"\"title\":\"Red\",\"appName\":\"Helper Windows\""* ]] || fail "Red's desktop entry name: $named"
rm "$XDG_DATA_HOME/applications/vx-helper.desktop"
# Front to back: the cover opened after Red lies above it.
[[ $targets =~ \"Cover\".*\"Red\" ]] || fail "order: $targets"

# Target commands: one target refreshed, the display under the pointer, and the hit test, which looks
# through always-on-top windows.
expect "info display" '{"id":1,"title":"Display 1","appName":null,"frame":{"x":0.0,"y":0.0,"width":1920.0,"height":1080.0}}' \
  capture_target_info '{"kind":"display","id":1}'
expect "info camera" 'null' capture_target_info '{"kind":"camera","id":0,"includeOwnWindows":null}'
xdotool mousemove 50 50
expect "pointer display" '1' capture_pointer_display '{}'
expect "hit test" "{\"id\":$(id_of Cover),\"title\":\"Cover\"" window_picker_hit_test '{"point":{"x":200,"y":200}}'
expect "hit test through" "{\"id\":$(id_of Red)," window_picker_hit_test '{"point":{"x":400,"y":335}}'
expect "hit test nothing" 'null' window_picker_hit_test '{"point":{"x":1800,"y":1000}}'
expect "hit test pair" "{\"id\":$(id_of Cover),\"title\":\"Cover\"" window_picker_hit_test '{"point":[200,200]}'

# Records come as objects or as arrays of their fields; a field given twice is refused before anything
# runs, and a process id is a whole 32-bit number.
while IFS='|' read -r what command args message; do
  expect "$what" "$message" "$command" "$args"
done <<EOF2
target array|capture_screenshot|{"target":["display",1,[0,0,100,50]],"name":"array.png"}|{"name":"array.png","width":100,"height":50}
target array short|capture_screenshot|{"target":["display",1],"name":"short.png"}|invalid args \`target\` for command \`capture_screenshot\`: invalid length 2, expected struct TargetRef with 4 elements
target not a record|capture_preview|{"target":"display"}|invalid args \`target\` for command \`capture_preview\`: invalid type: string "display", expected struct TargetRef
target id twice|capture_screenshot|{"target":{"kind":"display","id":1,"id":1},"name":"twice.png"}|invalid args \`target\` for command \`capture_screenshot\`: duplicate field \`id\`
point x twice|window_picker_hit_test|{"point":{"x":200,"y":200,"x":1}}|invalid args \`point\` for command \`window_picker_hit_test\`: duplicate field \`x\`
request array short|recording_start|{"request":["take",["camera",0,null],30]}|invalid args \`request\` for command \`recording_start\`: invalid length 4, expected struct RecordingRequest with 10 elements
request fps twice|recording_start|{"request":{"id":"take","target":{"kind":"display","id":1},"fps":30,"fps":30}}|invalid args \`request\` for command \`recording_start\`: duplicate field \`fps\`
pid fraction|capture_app_icon|{"pid":1.5}|invalid args \`pid\` for command \`capture_app_icon\`: invalid type: floating point \`1.5\`, expected i32
pid too large|capture_app_icon|{"pid":2147483648}|invalid args \`pid\` for command \`capture_app_icon\`: invalid value: integer \`2147483648\`, expected i32
EOF2
ls "$media" | grep -q -e twice -e short && fail "a refused screenshot wrote a file"
ls "$media" | grep -q take && fail "a refused recording started"

# A whole display equals ImageMagick's grab, every pixel opaque, nothing partial left.
expect "display" '{"name":"shot.png","width":1920,"height":1080}' capture_screenshot '{"target":{"kind":"display","id":1},"name":"shot.png"}'
import -window root "$home/reference.png"
[[ $(compare -metric AE "$media/shot.png" "$home/reference.png" null: 2>&1) == 0 ]] || fail "screenshot differs from import"
[[ $(identify -format '%[opaque]' "$media/shot.png") == true ]] || fail "screenshot not opaque"
ls "$media" | grep -q partial && fail "partial file left"

# A covered window comes out whole: its middle is red, not the cover's cyan.
expect "window" '"name":"w.png","width":402,"height":325' capture_screenshot "{\"target\":{\"kind\":\"window\",\"id\":$(id_of Red)},\"name\":\"w.png\"}"
for at in 100,100 300,250; do
  pixel=$(convert "$media/w.png" -format "%[pixel:p{$at}]" info:)
  [[ $pixel == red || $pixel == "srgba(255,0,0,1)" || $pixel == "srgb(255,0,0)" ]] || fail "window pixel at $at is $pixel"
done

# A clamped region keeps the display's edge.
expect "clamped" '{"name":"edge.png","width":20,"height":80}' capture_screenshot \
  '{"target":{"kind":"display","id":1,"region":{"x":1900,"y":1000,"width":500,"height":500}},"name":"edge.png"}'

while IFS='|' read -r what args message; do
  expect "$what" "$message" capture_screenshot "$args"
done <<EOF2
small|{"target":{"kind":"display","id":1,"region":{"x":0,"y":0,"width":7.9,"height":100}},"name":"n1.png"}|"the selected area is too small to capture"
minimised|{"target":{"kind":"window","id":$(id_of Mini)},"name":"n2.png"}|"that window is minimised; restore it to capture it"
closed|{"target":{"kind":"window","id":1234567},"name":"n3.png"}|"that window has closed"
hidden|{"target":{"kind":"window","id":$(id_of Hidden)},"name":"n4.png"}|"nothing was drawn to capture; is the window hidden?"
camera|{"target":{"kind":"camera","id":0},"name":"n5.png"}|"a camera recording has no screen to capture"
unknown display|{"target":{"kind":"display","id":7},"name":"n6.png"}|"that display is no longer connected"
bad name|{"target":{"kind":"display","id":1},"name":"../x.png"}|"not a media file name: \\"../x.png\\""
EOF2
ls "$media" | grep -q '^n[0-9]' && fail "a failed screenshot wrote a file"

# Areas across displays: cut to the display; off-display and negative widths refused.
expect "span" '{"name":"span.png","width":120,"height":80}' capture_screenshot_span '{"area":{"x":1800,"y":1000,"width":500,"height":500},"name":"span.png"}'
expect "span off" '"the selected area is not on any display"' capture_screenshot_span '{"area":{"x":5000,"y":0,"width":100,"height":100},"name":"s2.png"}'
expect "span negative" '"the selected area is not on any display"' capture_screenshot_span '{"area":{"x":0,"y":0,"width":-100,"height":100},"name":"s3.png"}'

# Previews are JPEG pictures of the asked size.
for case in '800 800x450' '10 64x36' 'null 1600x900' '5000 1600x900'; do
  read -r edge size <<<"$case"
  "$vx" capture_preview "{\"target\":{\"kind\":\"display\",\"id\":1},\"maxEdge\":$edge}" >"$home/preview.jpg"
  [[ $(identify -format '%m %wx%h' "$home/preview.jpg" 2>&1) == "JPEG $size" ]] || fail "preview $edge: $(identify "$home/preview.jpg" 2>&1)"
done

# App icons: 64 × 64 RGBA PNG from the 32 and 128 pixel icons; bad pids and bad icon data refused.
"$vx" capture_app_icon "{\"pid\":$helper_pid}" >"$home/icon.png"
[[ $(identify -format '%m %wx%h' "$home/icon.png" 2>&1) == "PNG 64x64" ]] || fail "icon: $(identify "$home/icon.png" 2>&1)"
[[ $(od -An -tu1 -j25 -N1 "$home/icon.png" | tr -d ' ') == 6 ]] || fail "icon colour type"
for pid in 0 -5 999999; do expect "icon $pid" '"no such app"' capture_app_icon "{\"pid\":$pid}"; done

# Windows without icons of their own get the icon theme's: the one the desktop entry names, else the one
# named after the window class; of its sizes the smallest of at least 64 pixels, else the largest; any
# PNG colour type, alpha kept straight. A window with neither has no icon.
share=$home/share
icons=$share/icons/hicolor
picture() {  # picture <size> <colour> <file> [<png kind>]
  mkdir -p "$(dirname "$3")"
  convert -size "$1x$1" "xc:$2" "${4:-PNG32}:$3"
}
picture 32 red "$icons/32x32/apps/vxxwindows.png"
picture 48 yellow "$icons/48x48/apps/vxxwindows.png"
picture 128 'rgba(0,0,255,0.5)' "$icons/128x128/apps/vxxwindows.png"
picture 256 magenta "$icons/256x256/apps/vxxwindows.png"
picture 16 white "$icons/apps/16/vx-entry.png"
picture 48 lime "$icons/apps/48/vx-entry.png" PNG8
picture 96 cyan "$share/pictures/vx-file.png" PNG24
mkdir -p "$share/applications"
# Openbox gives every window without an icon its own default one, so these windows open on a desktop
# without a window manager, where the mapped windows are the targets (openbox leaves its lists behind).
kill "$wm_pid" && wait "$wm_pid" 2>/dev/null
wm_pid=
xprop -root -remove _NET_CLIENT_LIST_STACKING
xprop -root -remove _NET_CLIENT_LIST
mkfifo "$home/in2" "$home/in3"
"$helper" 'Plain|ffffff|1500|100|200|200' 'Bordered|ff00ff|1300|500|300|200|border=4' <"$home/in2" >"$home/ids2" &
plain_pid=$!
"$helper" 'Bare|ffffff|1500|400|200|200|noclass' <"$home/in3" >"$home/ids3" &
bare_pid=$!
exec 8>"$home/in2" 9>"$home/in3"
wait_for '[[ $(wc -l <"$home/ids2") -eq 2 && -s $home/ids3 ]]' || fail "icon-less windows did not open"
themed_icon() {  # themed_icon <what> <Icon key or nothing> <pid> <expected pixel, #RRGGBBAA>
  rm -f "$share/applications/vx-themed.desktop"
  [[ -n $2 ]] && printf '[Desktop Entry]\nType=Application\nName=Themed\nExec=true\nIcon=%s\nStartupWMClass=VxXWindows\n' "$2" \
    >"$share/applications/vx-themed.desktop"
  XDG_DATA_DIRS=$share timeout 60 "$vx" capture_app_icon "{\"pid\":$3}" >"$home/themed.png" 2>&1
  [[ $(identify -format '%m %wx%h' "$home/themed.png" 2>&1) == "PNG 64x64" ]] || { fail "$1: $(head -c 300 "$home/themed.png")"; return; }
  [[ $(od -An -tu1 -j25 -N1 "$home/themed.png" | tr -d ' ') == 6 ]] || fail "$1: colour type"
  local pixel
  pixel=$(convert "$home/themed.png" -crop 1x1+32+32 -depth 8 txt:- | grep -o '#[0-9A-F]\{8\}')
  [[ $pixel == "$4" ]] || fail "$1: pixel $pixel, expected $4"
}
themed_icon "by window class" "" "$plain_pid" '#0000FF7F'
themed_icon "by the entry's icon name" vx-entry "$plain_pid" '#00FF00FF'
themed_icon "by the entry's icon file" "$share/pictures/vx-file.png" "$plain_pid" '#00FFFFFF'
themed_icon "the entry's icon missing, by class" vx-none "$plain_pid" '#0000FF7F'
# A FIFO where the entry names its icon file is passed over, not waited on.
mkfifo "$share/pictures/vx-fifo.png"
themed_icon "the entry's icon file a FIFO, by class" "$share/pictures/vx-fifo.png" "$plain_pid" '#0000FF7F'
rm -f "$share/applications/vx-themed.desktop"
# Without a window manager a window's X border is not part of it: the capture is the window's own size.
answer=$(call capture_screenshot "{\"target\":{\"kind\":\"window\",\"id\":$(awk '$1 == "Bordered" {print $2}' "$home/ids2")},\"name\":\"bordered.png\"}")
[[ $answer == *'"width":300,"height":200'* ]] || fail "bordered window: $answer"
for at in 0,0 299,199; do
  pixel=$(convert "$media/bordered.png" -format "%[pixel:p{$at}]" info: 2>&1)
  [[ $pixel == magenta || $pixel == "srgb(255,0,255)" || $pixel == "srgba(255,0,255,1)" ]] || fail "bordered window pixel at $at is $pixel"
done
answer=$(XDG_DATA_DIRS=$share "$vx" capture_app_icon "{\"pid\":$bare_pid}" 2>&1)
[[ $answer == *'"the app has no icon: neither its windows nor the icon theme offer one"'* ]] || fail "no icon at all: $answer"
exec 8>&- 9>&-

((failures)) && exit 1
echo "capture screen: all checks passed"
