#!/usr/bin/env bash
# Debian's notification-daemon, on its own display and session bus, accepts a notice with a button.
# Runs as: xvfb-run dbus-run-session bash daemon_smoke.sh <platform_notify_test>
set -euo pipefail
/usr/lib/notification-daemon/notification-daemon &
daemon=$!
trap 'kill $daemon 2>/dev/null || true' EXIT
NOTIFY_REAL_DAEMON=1 "$1" --gtest_filter='RealDaemon.*'
