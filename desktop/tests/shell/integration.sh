#!/usr/bin/env bash
# Drives the test host under the display and session bus that ctest started for it: the fixture pages
# report their checks to the log; second starts, closing windows and SIGTERM are checked from here.
set -uo pipefail
host=$1
pages=$2
source "$(dirname "$0")/../x11_session.sh"
trap 'kill -9 ${first:-} 2>/dev/null; rm -rf "$home"' EXIT
window_named() { xdotool search --name "^$1\$" >/dev/null 2>&1; }

"$host" >"$home/first.out" 2>&1 &
first=$!

# The home page asks for a save dialog each time it runs its checks; Escape, once the dialog takes keys,
# closes it and answers null.
dismiss_save_dialog() {
  wait_for 'window_named "Fixture save" || in_log "CHECK script FAIL" || ! kill -0 $first 2>/dev/null' ||
    fail "the save dialog did not show"
  if dialog=$(xdotool search --name "^Fixture save\$" 2>/dev/null | head -1) && [[ -n $dialog ]]; then
    close_dialog() { xdotool windowfocus --sync "$dialog" key Escape >/dev/null 2>&1; return 1; }
    wait_for '! window_named "Fixture save" || close_dialog' || fail "the save dialog did not close"
  fi
}
dismiss_save_dialog
wait_for 'in_log "TEST DONE" || in_log "CHECK script FAIL" || ! kill -0 $first 2>/dev/null' || fail "the home page did not finish its checks"
for name in globals inline-script-blocked foreign-script-blocked json-command raw-command unknown-command \
            bad-arguments missing-argument command-failure window-open-refused asset-outside-scope event-source \
            native-event dialog-filter-name reveal-long-path emit-deep-payload size-out-of-range \
            position-out-of-range event-native-refused event-worker-refused save-long-default-path navigation-refused \
            clipboard-image-not-png clipboard-image-not-base64; do
  in_log "CHECK $name ok" || fail "check $name: $(grep "CHECK $name" "$log" || echo missing)"
done
grep "CHECK .* FAIL" "$log" && fail "a page check failed"
# The page's picture is on the clipboard as image/png, byte for byte, while the program runs.
sent=$(grep -o 'CLIPBOARD PNG [A-Za-z0-9+/=]*' "$log" | tail -1 | cut -d' ' -f3)
[[ -n $sent ]] || fail "the page did not put a picture on the clipboard"
xclip -selection clipboard -t TARGETS -o | grep -qx 'image/png' || fail "clipboard targets: $(xclip -selection clipboard -t TARGETS -o)"
cmp -s <(xclip -selection clipboard -t image/png -o) <(printf '%s' "$sent" | base64 -d) || fail "the clipboard's PNG is not the page's"
in_log "STUDIO GOT test://broadcast from home" || fail "the broadcast did not reach the studio"
in_log "STUDIO GOT test://native" && fail "an event for the home window reached the studio"
in_log "setup: first window" || fail "the log does not show the set-up steps"
# A sandboxed frame's calls reach neither commands nor shell operations.
in_log 'SANDBOX SAW ["failed","failed"]' || fail "the sandboxed frame's calls were answered: $(grep "SANDBOX SAW" "$log")"
in_log "TEST store_set ran" && fail "a sandboxed frame ran a command"
in_log "SANDBOX WROTE TO THE LOG" && fail "a sandboxed frame ran a shell operation"

# Both windows closed themselves: the program stays.
wait_for '! window_named "Fixture Home" && ! window_named "Fixture Studio"' || fail "the windows did not close"
kill -0 $first 2>/dev/null || fail "closing the last window ended the program"

"$host" --background || fail "a second start with --background did not end with 0"
"$host" /EMBEDDING || fail "a second start with /EMBEDDING did not end with 0"
sleep 0.5
window_named "Fixture Home" && fail "a background second start opened a window"

"$host" || fail "a second start without arguments did not end with 0"
wait_for 'window_named "Fixture Home"' || fail "a second start did not bring the home window back"
dismiss_save_dialog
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
