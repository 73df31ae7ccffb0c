#!/usr/bin/env bash
# The Debian package as a person gets it: packed from the build, installed with apt, its desktop entry
# and AppStream metadata valid, the installed program showing home with its update check off, reached
# through the installed vestrolux-mcp by the official Python and TypeScript MCP SDK clients (each
# allowed in the real consent dialog, answered with xdotool) for a screenshot, and removed again without
# a trace. The package is removed whatever the outcome.
# Installing needs root (CI runs as root); elsewhere, and where a vestrolux package is already
# installed (it is left alone), the test is skipped.
# Usage: package_install.sh <build folder> <source root>; under with_display.sh and dbus-run-session.
set -uo pipefail
build=$(realpath "$1")
root=$(realpath "$2")
if (($(id -u) != 0)); then
  echo "skipped: installing a package needs root"
  exit 77
fi
if dpkg-query -W -f='${Status}' vestrolux 2>/dev/null | grep -q "install ok installed"; then
  echo "skipped: a vestrolux package is installed here already, and this test leaves it alone"
  exit 77
fi
source "$root/desktop/tests/x11_session.sh"
work=$(mktemp -d)
installed=0
remove_package() {
  DEBIAN_FRONTEND=noninteractive apt-get remove -y --purge vestrolux >"$work/remove.out" 2>&1
}
clean_up() {
  kill -9 ${program:-} ${wm_pid:-} 2>/dev/null
  ((installed)) && ! remove_package && dpkg --purge vestrolux
  rm -rf "$work" "$home"
}
trap clean_up EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.out" 2>&1 || { cat "$work/cpack.out"; exit 1; }
deb=$(ls "$work"/vestrolux_*_amd64.deb 2>/dev/null | head -1)
[[ -f $deb ]] || { echo "FAIL: cpack made no package"; cat "$work/cpack.out"; exit 1; }
installed=1
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" >"$work/install.out" 2>&1; then
  echo "FAIL: apt-get could not install the package"
  cat "$work/install.out"
  exit 1
fi

program_dir=/usr/lib/vestrolux
id=com.vestrolux.desktop
entry=/usr/share/applications/vestrolux.desktop
[[ $(readlink -f "$(command -v vestrolux)") == $program_dir/vestrolux ]] || fail "vestrolux on the PATH is not $program_dir/vestrolux"
[[ $(readlink -f "$(command -v vestrolux-mcp)") == $program_dir/vestrolux-mcp ]] || fail "vestrolux-mcp on the PATH is not beside it"
for size in 32x32 128x128 256x256 512x512; do
  [[ -f /usr/share/icons/hicolor/$size/apps/vestrolux.png ]] || fail "no $size icon in the hicolor theme"
done
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the desktop entry"
appstreamcli validate --no-net "/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli refuses the metainfo file"

# The installed program as a person starts it, with assistants on.
mkdir -p "$XDG_DATA_HOME/com.vestrolux.desktop/store"
echo '{"inline":{"vestrolux_ai_enabled":true},"spilled":{}}' >"$XDG_DATA_HOME/com.vestrolux.desktop/store/index.json"
source "$root/tests/support/window_manager.sh"
start_window_manager "$home" || exit 1
vestrolux >"$home/program.out" 2>&1 &
program=$!
wait_for 'id_home=$(window_with_role home) && is_viewable "$id_home"' || fail "the installed program shows no home window"
wait_for 'in_log "updates: off: the program lives in $program_dir, which the package manager keeps"' ||
  fail "the installed program's update check is not off: $(grep -F 'updates:' "$log")"
import -window root "$home/home.png"

# Allows the assistant named $1 in the consent dialog once it shows: "Don't Allow" has the focus,
# so Tab moves to "Allow".
allow() {
  local dialog
  wait_for "dialog=\$(xdotool search --name '^Allow $1 to use Vestrolux\\?\$' | head -1) && [[ -n \$dialog ]]" ||
    { fail "no consent dialog asks about $1"; return; }
  xdotool windowfocus --sync "$dialog" key --window "$dialog" Tab Return
}
python_client=$root/build/mcp-python/bin/python
"$python_client" "$root/assistant-server/tests/python-client/sdk_client_test.py" "$(command -v vestrolux-mcp)" --running \
  >"$home/python.out" 2>&1 &
client=$!
allow vx-python-sdk
wait "$client" || fail "the Python SDK client: $(tail -20 "$home/python.out")"
node "$root/scripts/tests/installed_sdk_client.mjs" "$(command -v vestrolux-mcp)" \
  "$root/assistant-server/tests/sdk-client/node_modules" >"$home/node.out" 2>&1 &
client=$!
allow vx-node-sdk
wait "$client" || fail "the TypeScript SDK client: $(tail -20 "$home/node.out")"
cat "$home/python.out" "$home/node.out" | grep -E '^(ok|python sdk|node sdk)'
end_program || fail "SIGTERM did not end the installed program with 0"

installed=0
remove_package || { fail "apt-get could not remove the package"; cat "$work/remove.out"; }
for left in "$program_dir" /usr/bin/vestrolux /usr/bin/vestrolux-mcp "$entry" "/usr/share/metainfo/$id.metainfo.xml" \
  /usr/share/icons/hicolor/128x128/apps/vestrolux.png; do
  [[ -e $left || -L $left ]] && fail "$left is left after the package's removal"
done
finish package_install
