#!/usr/bin/env bash
# Starts the desktop program; without a display it starts one on a virtual display first.
set -euo pipefail
program=$1; shift
if [[ -z ${DISPLAY:-} ]]; then
  echo "run: DISPLAY is not set; starting Vestrolux on a virtual display (Xvfb)"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$program" "$@"
fi
exec "$program" "$@"
