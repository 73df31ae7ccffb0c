#!/usr/bin/env bash
# Drives the test host under the display and session bus that ctest started for it: the fixture pages
# report their checks to the log; second starts, closing windows and SIGTERM are checked from here.
set -uo pipefail
host=$1
pages=$2
source "$(dirname "$0")/../x11_session.sh"
trap 'kill -9 ${first:-0} 2>/dev/null; rm -rf "$home"' EXIT
window_named() { xdotool search --name "^$1\$" >/dev/null 2>&1; }

"$host" >"$home/first.out" 2>&1 &
first=$!

wait_for 'in_log "TEST DONE" || in_log "CHECK script FAIL"' || fail "the home page did not finish its checks"
for name in globals inline-script-blocked foreign-script-blocked json-command raw-command unknown-command \
            bad-arguments missing-argument command-failure window-open-refused asset-outside-scope event-source \
            native-event navigation-refused; do
  in_log "CHECK $name ok" || fail "check $name: $(grep "CHECK $name" "$log" || echo missing)"
done
grep "CHECK .* FAIL" "$log" && fail "a page check failed"
in_log "STUDIO GOT test://broadcast from home" || fail "the broadcast did not reach the studio"
in_log "STUDIO GOT test://native" && fail "an event for the home window reached the studio"
in_log "setup: first window" || fail "the log does not show the set-up steps"

# Both windows closed themselves: the program stays.
wait_for '! window_named "Fixture Home" && ! window_named "Fixture Studio"' || fail "the windows did not close"
kill -0 $first 2>/dev/null || fail "closing the last window ended the program"

"$host" --background || fail "a second start with --background did not end with 0"
"$host" /EMBEDDING || fail "a second start with /EMBEDDING did not end with 0"
sleep 0.5
window_named "Fixture Home" && fail "a background second start opened a window"

"$host" || fail "a second start without arguments did not end with 0"
wait_for 'window_named "Fixture Home"' || fail "a second start did not bring the home window back"
# The home page runs its checks again and closes both windows; the picture must meet no studio left open.
wait_for '! window_named "Fixture Home" && ! window_named "Fixture Studio"' || fail "the windows did not close again"

(cd "$pages" && "$host" picture.png) || fail "a second start with a picture did not end with 0"
wait_for 'in_log "STUDIO QUERY ?opened=1"' || fail "a second start with a picture did not open the studio"

kill -TERM $first
wait $first
code=$?
[[ $code -eq 0 ]] || fail "SIGTERM ended the program with $code"
in_log "app: exiting with code 0" || fail "the exit sequence did not run"

if ((failures)); then
  echo "--- program output"; cat "$home/first.out"
  exit 1
fi
echo "shell integration: all checks passed"
