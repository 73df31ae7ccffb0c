#!/usr/bin/env bash
# The studio library view and the edits store in the page, measured with Vitest's bench runner (the
# page code with the fake core, so the ratios show the page's own work): the view with 5,000 captures
# against 20, and 1,200 picture documents through the store against one raw read of them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../desktop/ui"
npx vitest bench --run --environment happy-dom tests/bench/library.bench.tsx
