#!/usr/bin/env bash
# Runs the publish test programs again inside a network namespace of their own that has only the
# loopback interface: every server they talk to must be one they started on 127.0.0.1.
# Usage: loopback_only.sh <test program>...
set -u
if ! unshare -rn true 2>/dev/null; then
  echo "SKIPPED: this machine does not let an unprivileged user make a network namespace (unshare -rn)"
  exit 77
fi
# shellcheck disable=SC2016
exec unshare -rn bash -c '
  set -e
  ip link set lo up
  others=$(ip -o link show | awk -F": " "\$2 != \"lo\" {print \$2}")
  if [[ -n $others ]]; then echo "not isolated: $others"; exit 1; fi
  for program in "$@"; do
    echo "== $program (loopback only)"
    "$program" --gtest_brief=1
  done
' loopback-only "$@"
