#!/usr/bin/env bash
# Runs every benchmark program of the build; each reports its own ratios against a reference.
# BENCH_LOAD=1 runs them on a busy machine: stress-ng keeps twice as many busy threads as cores.
set -euo pipefail
build=$1
if [[ ${BENCH_LOAD:-0} == 1 ]]; then
  stress-ng --cpu $((2 * $(nproc))) --quiet &
  load_pid=$!
  trap 'kill "$load_pid" 2>/dev/null; wait "$load_pid" 2>/dev/null || true' EXIT
  echo "== under load: stress-ng --cpu $((2 * $(nproc)))"
fi
for program in "$build"/bench/bench_*; do
  [[ -x $program ]] || continue
  echo "== $(basename "$program")"
  "$program"
done
for script in "$(dirname "$0")"/*.sh; do
  [[ $(basename "$script") == run.sh ]] && continue
  echo "== $(basename "$script")"
  bash "$script" "$build"
done
