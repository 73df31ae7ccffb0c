#!/usr/bin/env bash
# The video editor's pure cores on a long take with 3,000 event sounds, measured with Vitest's bench
# runner: saving 50 undo and 50 redo steps against one JSON.stringify of the same body, and one drag step
# through the undo history against copying the sound list.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../desktop/ui"
npx vitest bench --run tests/bench/videoSave.bench.ts
