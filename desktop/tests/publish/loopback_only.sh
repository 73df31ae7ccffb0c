#!/usr/bin/env bash
# Runs the publish test programs again inside a network namespace of their own that has only the
# loopback interface: every server they talk to must be one they started on 127.0.0.1.
# Usage: loopback_only.sh <test program>...
# Their cases mostly wait on their stand-in servers' answers and the engine's retry clocks, so each
# program runs as a few shards side by side (gtest's own sharding; every case starts its own servers and
# folders, as when ctest runs them one by one side by side). Each shard's output is printed in order.
set -u
shards=${LOOPBACK_SHARDS:-3}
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
  set +e
  shards=$1
  shift
  outputs=$(mktemp -d)
  trap "rm -rf \"$outputs\"" EXIT
  pids=()
  n=0
  for program in "$@"; do
    for ((shard = 0; shard < shards; shard++)); do
      GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard "$program" --gtest_brief=1 >"$outputs/$n" 2>&1 &
      pids+=($!)
      n=$((n + 1))
    done
  done
  failed=0
  n=0
  for program in "$@"; do
    for ((shard = 0; shard < shards; shard++)); do
      wait "${pids[$n]}"
      status=$?
      echo "== $program, shard $((shard + 1)) of $shards (loopback only)"
      cat "$outputs/$n"
      if ((status != 0)); then
        echo "FAIL: $program, shard $((shard + 1)) of $shards, ended with $status"
        failed=1
      fi
      n=$((n + 1))
    done
  done
  exit $failed
' loopback-only "$shards" "$@"
