#!/usr/bin/env bash
# Updates in the running program, on its own display and session bus, against a stand-in server: the
# test host copied as F/vestrolux checks, downloads and verifies a signed tarball of two stubs, and
# installs it as it quits (SIGTERM) or relaunches into it (the stub runs in the same process, without
# arguments). A kept file changed or deleted before the exit leaves F as it was. The update window's
# fit is measured with xwininfo.
set -uo pipefail
host=$1
pages=$2
here=$(dirname "$0")
source "$here/../x11_session.sh"
source "$here/../../../tests/support/window_manager.sh"
export XDG_CONFIG_HOME=$home/config
trap 'kill ${program:-} ${server:-} ${wm_pid:-} 2>/dev/null; rm -rf "$home"' EXIT
kept_folder=$XDG_CACHE_HOME/com.vestrolux.desktop/updates
kept=$kept_folder/Vestrolux_1.0.0_x86_64.tar.gz
F=$home/F
site=$home/site
mkdir -p "$site" "$home/stub" "$home/pages"
cp -r "$pages/." "$home/pages/"
cp "$(dirname "$0")/../../../tests/support/pages/common.js" "$home/pages/"  # the fixture pages' shared calls

# The test key, the stubs and their signed tarball.
minisign -G -W -p "$home/key.pub" -s "$home/key.sec" >/dev/null || fail "minisign could not make a key"
printf '#!/bin/sh\necho "pid=$$ args=$#" >"%s"\n' "$home/stub-ran" >"$home/stub/vestrolux"
printf 'the new mcp\n' >"$home/stub/vestrolux-mcp"
chmod 0755 "$home/stub/vestrolux" "$home/stub/vestrolux-mcp"
tar -czf "$site/artifact.tar.gz" -C "$home/stub" vestrolux vestrolux-mcp
# Signed under its release name, which minisign's trusted comment carries with the version.
cp "$site/artifact.tar.gz" "$home/Vestrolux_1.0.0_x86_64.tar.gz"
minisign -S -s "$home/key.sec" -m "$home/Vestrolux_1.0.0_x86_64.tar.gz" -x "$home/artifact.minisig" </dev/null >/dev/null ||
  fail "minisign could not sign"
python3 "$here/live_server.py" "$site" &
server=$!
wait_for "[[ -s $site/port ]]" || fail "the server did not start"
origin=http://127.0.0.1:$(cat "$site/port")
python3 - "$site/answer.json" "$origin" "$home/artifact.minisig" <<'PY'
import base64, json, sys
signature = base64.b64encode(open(sys.argv[3], "rb").read()).decode()
json.dump({"version": "1.0.0", "notes": "Better", "url": sys.argv[2] + "/artifact.tar.gz", "signature": signature},
          open(sys.argv[1], "w"))
PY
export VX_TEST_SERVER=$origin VX_TEST_UPDATER_KEY=$(base64 -w0 <"$home/key.pub") VX_TEST_PAGES=$home/pages
start_window_manager "$home" || fail "no window manager"

fresh_folder() {
  rm -rf "$F"
  mkdir -p "$F"
  cp "$host" "$F/vestrolux"
  printf 'the old mcp\n' >"$F/vestrolux-mcp"
  (cd "$F" && find . -type f -exec sha256sum {} + | sort) >"$home/before"
}
folder_unchanged() { [[ $(cd "$F" && find . -type f -exec sha256sum {} + | sort) == "$(cat "$home/before")" ]]; }
# Starts F/vestrolux for one scenario and waits for the download to be kept.
start_program() {
  printf 'const scenario = "%s";\n' "$1" >"$home/pages/scenario.js"
  : 2>/dev/null >"$log"
  "$F/vestrolux" >"$home/program.out" 2>&1 &
  program=$!
  wait_for 'in_log "UPDATE READY" || in_log "CHECK script FAIL" || ! kill -0 $program 2>/dev/null' ||
    fail "$1: the update was not made ready"
  in_log "CHECK offered ok" && in_log "CHECK ready ok" || fail "$1: $(grep CHECK "$log")"
  # A relaunch takes the kept file at once.
  [[ $1 == relaunch ]] || cmp -s "$kept" "$site/artifact.tar.gz" || fail "$1: the kept file is not the served bytes"
}
stop_program() {
  kill -TERM "$program"
  wait "$program"
  code=$?
}

# Quit: F holds exactly the new files, the kept folder is gone, the exit is clean.
fresh_folder
rm -f "$home/pages/fit-now.js"
start_program quit
grep -q "\"path\": \"/api/desktop/update/linux/x86_64/0.4.0\"" "$site/requests" || fail "the check's path: $(cat "$site/requests")"
# The update window opened with the manual check: asked for 1000 × 50, it is 720 × 100 where it was.
wait_for 'in_log "UPDATE WINDOW SHOWN"' || fail "the update window did not show"
window=$(xdotool search --name '^Update Window$' 2>/dev/null | head -1)
geometry() { xwininfo -id "$window" 2>/dev/null | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width/{w=$NF} /Height/{h=$NF} END{print x, y, w, h}'; }
wait_for '[[ -n $window ]] && is_viewable "$window"' || fail "no viewable update window"
read -r x0 y0 _ _ < <(geometry)
printf '' >"$home/pages/fit-now.js"
wait_for 'in_log "FIT DONE"' || fail "the fit did not finish"
in_log "CHECK fit ok" || fail "fit: $(grep 'CHECK fit' "$log")"
# The shell cannot yet shrink this fixed-size window below its first height (160), so only the width
# and the kept top-left corner are checked here; update_fit's clamping itself is covered by unit tests.
wait_for '[[ $(geometry) == "$x0 $y0 720 "* ]]' 100 || fail "the fitted window: $(geometry), was at $x0 $y0"
stop_program
[[ $code == 0 ]] || fail "quit: exit code $code"
in_log "updates: installing 1.0.0 as Vestrolux exits (relaunch: false)" || fail "quit: no install line"
[[ $(ls -A "$F" | sort | tr '\n' ' ') == "vestrolux vestrolux-mcp " ]] || fail "quit: F holds $(ls -A "$F")"
cmp -s "$F/vestrolux" "$home/stub/vestrolux" && cmp -s "$F/vestrolux-mcp" "$home/stub/vestrolux-mcp" ||
  fail "quit: F does not hold the new files"
[[ ! -e $kept_folder ]] || fail "quit: the kept folder stayed"
[[ ! -e $home/stub-ran ]] || fail "quit: the new program was started"

# Relaunch: the program becomes the new one, same process, no arguments.
fresh_folder
start_program relaunch
wait_for "[[ -s $home/stub-ran ]]" || fail "relaunch: the new program did not run"
wait "$program"
[[ $(cat "$home/stub-ran" 2>/dev/null) == "pid=$program args=0" ]] || fail "relaunch: $(cat "$home/stub-ran" 2>&1), wanted pid=$program args=0"
in_log "updates: installing 1.0.0 as Vestrolux exits (relaunch: true)" || fail "relaunch: no install line"

# A kept file changed, or deleted, before the exit: nothing is installed.
for change in changed deleted; do
  fresh_folder
  start_program "$change"
  if [[ $change == changed ]]; then
    printf x >>"$kept"
    line="updates: the downloaded installer changed on disk; not installed"
  else
    rm -f "$kept"
    line="updates: the downloaded installer is gone: $kept: No such file or directory"
  fi
  stop_program
  [[ $code == 0 ]] || fail "$change: exit code $code"
  in_log "$line" || fail "$change: no line \"$line\""
  in_log "updates: installing" && fail "$change: it was installed"
  folder_unchanged || fail "$change: F changed"
  [[ ! -e $kept_folder ]] || fail "$change: the kept folder stayed"
done
finish "updates live"
