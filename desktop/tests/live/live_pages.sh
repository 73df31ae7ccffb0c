#!/usr/bin/env bash
# The page runtime in the real shell: storage between windows, logging, the accent and the window theme,
# the asset protocol and menus. The fixture pages report their checks to the log as "LIVE <name> ok".
set -uo pipefail
host=$1
picture=$2
source "$(dirname "$0")/../x11_session.sh"
trap 'kill -9 ${program:-} 2>/dev/null; rm -rf "$home"' EXIT
# The home page finds the picture in the captures folder, which `media_dir` names.
mkdir -p "$XDG_DATA_HOME/com.vestrolux.desktop/media"
cp "$picture" "$XDG_DATA_HOME/com.vestrolux.desktop/media/live picture.png"

"$host" >"$home/program.out" 2>&1 &
program=$!

wait_for 'in_log "LIVE theme-dark-written" || in_log "LIVE script FAIL"' || fail "the home page did not reach the theme"
wait_for 'id=$(window_with_role home) && [[ $(theme_variant "$id") == dark ]]' || fail "the home window was not themed dark"
wait_for 'id=$(window_with_role settings) && [[ $(theme_variant "$id") == dark ]]' || fail "the settings window was not themed dark"
wait_for 'in_log "LIVE DONE" || in_log "LIVE accent-reload FAIL"' || fail "the home page did not finish after its reload"

for name in accent-initial accent-off accent-on on-accent asset-canvas kv-spilled kv-readback menu-empty menu-refused accent-reload; do
  in_log "LIVE $name ok" || fail "check $name: $(grep "LIVE $name" "$log" || echo missing)"
done
grep "LIVE .* FAIL" "$log" && fail "a page check failed"
in_log '[webview][ERROR] [/windows/home.html] x {"a":1}' || fail "console.error did not reach the log at Error"
in_log "appearance: use system accent colour off" || fail "the accent choice did not reach the native side"
id=$(window_with_role home) && is_viewable "$id" || fail "the home window is not visible"

end_program
finish "live pages"
