#!/usr/bin/env bash
# with_display.sh [--screen WxHxD] <command> [<argument>...]
#
# Runs a command under an X server of its own and stops the server afterwards; the command's exit
# code is the script's. Xvfb picks a free display number itself (-displayfd), so tests started side by
# side never race for one, and the command starts only once the server answers a client.
set -uo pipefail
screen=1920x1080x24
if [[ ${1:-} == --screen ]]; then
  screen=$2
  shift 2
fi
(($#)) || { echo "usage: with_display.sh [--screen WxHxD] <command> [<argument>...]" >&2; exit 2; }

# The program keeps its sockets (the hand-over of later starts, the assistant pipe and its off marker)
# in this user's runtime folder, /run/user/<uid> or else /tmp/vestrolux-<uid>, and names the assistant
# pipe after the folder it runs from. Two tests of one build side by side would meet there: the second
# program could not serve its pipe, and one test's assistant server would reach the other test's
# program. So the command runs in a mount namespace of its own, with empty private folders over both
# paths. Where the system refuses one (no privilege), the folders stay shared, and the test says so.
if [[ -z ${VX_OWN_RUNTIME:-} ]]; then
  # The mount needs the place to exist; it is the folder the program would make itself.
  mkdir -m 0700 -p "/tmp/vestrolux-$UID" 2>/dev/null
  if unshare -m true 2>/dev/null; then
    exec env VX_OWN_RUNTIME=1 unshare -m --propagation private bash "$0" --screen "$screen" "$@"
  fi
  echo "with_display: no mount namespace; the runtime folder is shared with tests running beside this one" >&2
else
  for runtime in "/run/user/$UID" "/tmp/vestrolux-$UID"; do
    [[ -d $runtime ]] || continue
    mount -t tmpfs -o mode=0700,size=64m tmpfs "$runtime" ||
      { echo "with_display: no private folder over $runtime" >&2; exit 1; }
  done
  # A with_display.sh started by the command makes a namespace of its own again, instead of covering
  # these folders under the command's feet.
  unset VX_OWN_RUNTIME
fi

folder=$(mktemp -d)
server=0
# The X server can miss a SIGTERM that comes just as it goes back to waiting for its clients; with
# none left it would then wait for ever. It gets 5 s to end, then SIGKILL.
stop() {
  if ((server)) && kill "$server" 2>/dev/null; then
    local _
    for _ in $(seq 50); do
      # Ended: gone, or a zombie waiting for the `wait` below.
      [[ $(cut -d' ' -f3 "/proc/$server/stat" 2>/dev/null) == @(Z|) ]] && break
      sleep 0.1
    done
    kill -9 "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$folder"
}
trap stop EXIT

Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$folder/display" 2>"$folder/server.log" &
server=$!

# Slow only when the machine is loaded (a sanitizer build running every test at once).
deadline=$((SECONDS + 60))
answers() {
  local number
  number=$(head -n 1 "$folder/display" 2>/dev/null)
  [[ $number =~ ^[0-9]+$ ]] && xdpyinfo -display ":$number" >/dev/null 2>&1 && echo ":$number"
}
until display=$(answers); do
  if ! kill -0 "$server" 2>/dev/null || ((SECONDS >= deadline)); then
    echo "with_display: the X server did not answer" >&2
    cat "$folder/server.log" >&2
    exit 1
  fi
  sleep 0.05
done

DISPLAY=$display "$@"
