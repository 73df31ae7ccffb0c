#!/usr/bin/env bash
# Builds the fence's libFuzzer target with clang 19 (ASan + UBSan) into <build>/fuzz and runs it from a
# fixed seed for <seconds>, starting from the cases in seeds/ (the first byte picks the tool). New
# inputs go to a corpus folder in the build; the repository's seeds are never written.
#   run.sh <build folder> <seconds>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
out=$1/fuzz
seconds=${2:-20}
compiler=${FUZZ_CXX:-clang++-19}
command -v "$compiler" >/dev/null || { echo "fuzz: $compiler is missing (scripts/install-deps.sh installs it)"; exit 1; }
mkdir -p "$out/fence-corpus"
sources=("$here/fence_fuzz.cpp" "$root/desktop/src/ai_bridge/fence/paths.cpp" "$root/common/text/text.cpp")
binary=$out/fence_fuzz
stale=0
[[ -x $binary ]] || stale=1
for source in "${sources[@]}" "$root"/desktop/src/ai_bridge/fence/*.hpp "$root"/common/text/*.hpp "$root"/common/wire/*.hpp; do
  [[ $source -nt $binary ]] && stale=1
done
if ((stale)); then
  echo "fuzz: building $binary"
  "$compiler" -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$root" "${sources[@]}" -o "$binary.new"
  mv "$binary.new" "$binary"
fi
"$binary" -seed=1 -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 -print_final_stats=1 \
  "$out/fence-corpus" "$here/seeds"
