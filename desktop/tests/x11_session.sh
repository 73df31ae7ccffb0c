# What the X11 integration tests share: isolated folders, waiting without fixed sleeps, and finding the program's
# windows by their X window role. Each test runs under an X server of its own
# (tests/support/with_display.sh) and a session bus of its own (dbus-run-session).
if [[ -z ${DISPLAY:-} || -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  echo "FAIL: run under tests/support/with_display.sh and dbus-run-session"
  exit 1
fi
home=$(mktemp -d)
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
log=$XDG_CACHE_HOME/com.vestrolux.desktop/logs/vestrolux.log
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Milliseconds on the monotonic clock (bash's own $EPOCHREALTIME could jump with the wall clock).
now_ms() { local up; read -r up _ </proc/uptime; up=${up/./}; echo $((10#$up * 10)); }
# Waits for a condition for up to $2 tenths of a second (600: 60 s), trying every 0.1 s. The limit is a
# time, not a number of tries: one try can itself take seconds (an X client or the accessibility bus
# under load), and a wait must still end near its limit, so that a stuck run ends with its checks printed.
# Generous limits: under a sanitizer build with every test running at once, pages load slowly; a
# passing run returns as soon as the condition holds.
wait_for() {
  local deadline=$(($(now_ms) + ${2:-600} * 100))
  while :; do
    eval "$1" && return 0
    (($(now_ms) >= deadline)) && return 1
    sleep 0.1
  done
}
# SIGTERM, then up to 30 s for the program to end; answers its exit status. A program stuck in an exit
# step would otherwise hold the test until ctest's limit with nothing printed: here the test fails
# naming the threads still running (with their stacks when gdb is there), then the program is killed.
end_program() {
  kill -TERM "$program" 2>/dev/null
  if wait_for '! kill -0 "$program" 2>/dev/null' 300; then
    wait "$program"
    return
  fi
  fail "the program did not end within 30 s of SIGTERM; threads: $(cat /proc/"$program"/task/*/comm 2>/dev/null | sort | uniq -c | tr -s ' \n' ' ')"
  command -v gdb >/dev/null && timeout 30 gdb -p "$program" -batch -ex "thread apply all bt" 2>/dev/null | grep -E '^(Thread|#)'
  kill -9 "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  return 1
}
in_log() { grep -qF -- "$1" "$log" 2>/dev/null; }
# The X window whose role is $1, among the windows of the process $program. X clients get a time limit:
# one stuck behind a grab or a busy server would otherwise hold a whole wait_for past its bound.
window_with_role() {
  local id
  for id in $(timeout 5 xdotool search --pid "$program" 2>/dev/null); do
    timeout 5 xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -qF "= \"$1\"" && { echo "$id"; return 0; }
  done
  return 1
}
is_viewable() { timeout 5 xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
theme_variant() { xprop -id "$1" _GTK_THEME_VARIANT 2>/dev/null | sed -n 's/.*= "\(.*\)"/\1/p'; }
finish() {
  if ((failures)); then
    echo "--- program output"; cat "$home/program.out"
    echo "--- log"; cat "$log"
    exit 1
  fi
  echo "$1: all checks passed"
}
