#!/usr/bin/env bash
# Runs every benchmark program of the build; each reports its own ratios against a reference.
set -euo pipefail
build=$1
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
