#!/usr/bin/env bash
# The studio library view and the edits store in the page, measured with Vitest's bench runner (the
# page code with the fake core, so the ratios show the page's own work): the view with 5,000 captures
# against 20, and 1,200 picture documents through the store against one raw read of them. What is timed
# is bundled first into one module, as the program's page build ships it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../desktop/ui"
# Under node_modules the runner loads the bundle as Node does, without transforming it again.
out=node_modules/.cache/vestrolux-bench
mkdir -p "$out"
# The page build's compile-time constants, from the one identity file.
defines=$(node -e '
  const identity = require(process.argv[1]);
  const names = { productName: "PRODUCT_NAME", version: "VERSION", identifier: "IDENTIFIER", appOrigin: "APP_ORIGIN" };
  for (const [field, name] of Object.entries(names))
    console.log(`--define:__VX_${name}__=${JSON.stringify(identity[field])}`);
' "$here/../identity.json")
mapfile -t defines <<<"$defines"
npx esbuild tests/bench/libraryWork.tsx --bundle --format=esm --platform=browser --target=es2022 \
  --jsx=automatic --jsx-import-source=preact "${defines[@]}" --log-level=warning --outfile="$out/libraryWork.mjs"
VX_BENCH_LIBRARY_BUNDLE=$PWD/$out/libraryWork.mjs \
  npx vitest bench --run --environment happy-dom tests/bench/library.bench.tsx
