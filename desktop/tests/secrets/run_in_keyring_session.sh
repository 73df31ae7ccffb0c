#!/usr/bin/env bash
# Runs a program in a private D-Bus session with its own unlocked gnome-keyring and its own HOME.
# The keyring daemon leaves when the session bus ends.
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY
dbus-run-session -- bash -c 'printf "integration" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$@"' _ "$@" \
  2> >(grep -v "Failed to set fd limit" >&2)
