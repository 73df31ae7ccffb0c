# shellcheck shell=bash
# Sourced by the benches that measure inside the real shell's pages. Each bench runs on its own virtual
# display and session bus when none is set, with the program in a fresh HOME that is removed at the end.
# The sourcing script sets `here` (its folder) first.

# Runs the calling script again inside its own display and session bus when it has none.
# Usage: own_display "$0" "$@"
own_display() {
  if [[ -z ${DISPLAY:-} || -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
    local script=$1
    shift
    exec bash "$here/../tests/support/with_display.sh" dbus-run-session -- bash "$script" "$@"
  fi
}

# A fresh HOME in `work` with the program's log at `log` and its media folder at `media`; the program
# started later as `pid` is ended and the folder removed when the bench exits.
fresh_home() {
  work=$(mktemp -d)
  export HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
  log=$XDG_CACHE_HOME/com.vestrolux.desktop/logs/vestrolux.log
  media=$XDG_DATA_HOME/com.vestrolux.desktop/media
  mkdir -p "$media"
  trap 'kill "${pid:-}" 2>/dev/null; wait "${pid:-}" 2>/dev/null; rm -rf "$work"' EXIT
}

# Waits until the log has a line matching the pattern (grep -E) or the program has ended, at most the
# given number of tenths of a second.
wait_for_log() {
  local pattern=$1 tenths=$2
  for _ in $(seq "$tenths"); do
    grep -qE "$pattern" "$log" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
