# What the media scripts share: a throwaway HOME, vx-cmd sessions whose lines are read without their
# times, and files made unwritable even for root.
vx=$1
home=$(mktemp -d)
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config TMPDIR=$home/tmp
mkdir -p "$TMPDIR"
data=$XDG_DATA_HOME/com.vestrolux.desktop
own=$data/media
thumbs=$XDG_CACHE_HOME/com.vestrolux.desktop/thumbs
log=$XDG_CACHE_HOME/com.vestrolux.desktop/logs/vestrolux.log
out=$home/session.out
failures=0
locked=()

cleanup() {
  for path in "${locked[@]}"; do chattr -i "$path" 2>/dev/null; chmod -R u+w "$path" 2>/dev/null; done
  rm -rf "$home"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Runs one session from stdin; its lines without the leading time go to $out.
session() {
  "$vx" --session | sed -u 's/^[0-9]* //' >"$out"
  return "${PIPESTATUS[0]}"
}
# A session fed line by line, for steps that must happen on disk between two calls:
# open_session; say "<line>"; await "<text in the output>"; …; close_session.
open_session() {
  rm -f "$home/session.in"
  mkfifo "$home/session.in"
  # Emptied here, not by the pipeline started in the background: until that pipeline runs, an `await`
  # would find the previous session's lines and go on before this session answered.
  : >"$out"
  "$vx" --session <"$home/session.in" | sed -u 's/^[0-9]* //' >>"$out" &
  session_pid=$!
  exec 7>"$home/session.in"
}
say() { printf '%s\n' "$*" >&7; }
await() {
  for _ in $(seq 400); do
    grep -qF -- "$1" "$out" && return 0
    sleep 0.05
  done
  fail "never saw: $1"
  return 1
}
close_session() {
  exec 7>&-
  wait "$session_pid"
}
# An exact line of the last session.
has() { grep -qxF -- "$1" "$out" || fail "no line: $1"$'\n'"$(sed 's/^/    /' "$out")"; }
has_either() { grep -qxF -- "$1" "$out" || grep -qxF -- "$2" "$out" || fail "neither line: $1"$'\n'"$(cat "$out")"; }
lacks() { ! grep -qF -- "$1" "$out" || fail "unexpected: $1"; }
in_log() { grep -qF -- "$1" "$log" 2>/dev/null; }
json() { printf '%s' "$1" | python3 -c 'import json,sys; print(json.dumps(sys.stdin.read()))'; }
# Writing in `path` fails afterwards: the immutable flag binds root too; without root, the mode does.
unwritable() {
  locked+=("$1")
  if (($(id -u) == 0)); then chattr +i "$1"; else chmod a-w "$1"; fi
}
writable() {
  if (($(id -u) == 0)); then chattr -i "$1"; else chmod u+w "$1"; fi
}
finish() {
  if ((failures)); then
    echo "--- log"; cat "$log" 2>/dev/null
    exit 1
  fi
  echo "$1: all checks passed"
}
