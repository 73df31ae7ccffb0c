#!/usr/bin/env bash
# Reading subtitle files at the 5 MB an import allows, measured with Vitest's bench runner: hostile
# files built to make pattern searches rescan their text (a run of digits where a time goes, unclosed
# tags, unclosed style codes) against an ordinary SRT of the same size. Goal: each hostile file within
# a few times the ordinary one (it once took hours), so any 5 MB file is read or refused in about a
# second.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../desktop/ui"
npx vitest bench --run tests/bench/subtitles.bench.ts
