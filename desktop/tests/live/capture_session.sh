# The set-up the live capture tests share, sourced after x11_session.sh and window_manager.sh: a window
# manager and a compositor as desktops have them, the store's index, and controls found through AT-SPI.
shots=$home/shots
mkdir -p "$shots"

start_window_manager "$home" || exit 1
# A compositor, as desktops have: the see-through overlays (a recording's outline) show as such. A test
# of the desktop without one sets no_compositor=1 before sourcing this.
if [[ -z ${no_compositor:-} ]]; then
  xcompmgr >/dev/null 2>&1 &
  compositor=$!
fi
store_index=$XDG_DATA_HOME/com.vestrolux.desktop/store/index.json
# A page that stops answering would hold a query for minutes: each one gets 20 s.
atspi() { timeout 20 /usr/bin/python3 "$here/atspi.py" "$@"; }
BUTTON="push button,toggle button,radio button"
# Clicks the control with that role and name once AT-SPI shows it.
click_control() {
  local point role=$1 name=$2
  wait_for 'point=$(atspi center "$role" "$name")' || { fail "no control '$name' ($role)"; return 1; }
  read -r x y <<<"$point"
  xdotool mousemove --sync "$x" "$y" && xdotool click 1
}
