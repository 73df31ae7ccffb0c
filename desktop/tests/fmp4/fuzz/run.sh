#!/usr/bin/env bash
# Builds the MP4 box reader's libFuzzer target with clang 19 (ASan + UBSan) into <build>/fuzz and
# runs it from a fixed seed for <seconds>, starting from the fixtures in seeds/. The repository's
# seeds are never written: new inputs go to a corpus folder in the build.
#   run.sh <build folder> <seconds>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
out=$1/fuzz
seconds=${2:-20}
compiler=${FUZZ_CXX:-clang++-19}
command -v "$compiler" >/dev/null || { echo "fuzz: $compiler is missing (scripts/install-deps.sh installs it)"; exit 1; }
mkdir -p "$out/corpus"

sources=(
  "$here/boxes_fuzz.cpp" "$root/desktop/src/fmp4/boxes.cpp" "$root/common/result/result.cpp"
  "$root/common/log/log.cpp" "$root/common/log/redact.cpp" "$root/common/text/text.cpp" "$root/common/fd/unique_fd.cpp"
)
binary=$out/boxes_fuzz
stale=0
[[ -x $binary ]] || stale=1
for source in "${sources[@]}" "$root"/desktop/src/fmp4/*.hpp "$root"/common/log/*.hpp "$root"/common/result/*.hpp "$root"/common/text/*.hpp; do
  [[ $source -nt $binary ]] && stale=1
done
if ((stale)); then
  echo "fuzz: building $binary"
  # shellcheck disable=SC2046
  "$compiler" -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$root" $(pkg-config --cflags spdlog fmt) "${sources[@]}" $(pkg-config --libs spdlog fmt) -o "$binary.new"
  mv "$binary.new" "$binary"
fi
"$binary" -seed=1 -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 -print_final_stats=1 \
  "$out/corpus" "$here/seeds"
