#!/usr/bin/env bash
# `make run`: builds what running needs and starts the program through run.sh. The program is built
# first (its pages come inside it), so the home window shows as soon as it can; `vestrolux-mcp`, which
# assistants start, is built beside it in the background while the program starts. With --build-only
# both are built, in that order, and nothing is started: CI builds a fresh clone so and then drives the
# server with an MCP client.
# Usage: make-run.sh [--build-only] <preset> <jobs> [program arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
if [[ ${1:-} == --build-only ]]; then
  build_only=1
  shift
fi
preset=$1 jobs=$2
shift 2
folder=build/$preset
server=$folder/bin/vestrolux-mcp

build() { cmake --build --preset "$preset" -j "$jobs" --target "$1"; }

started=$SECONDS
echo "run: building vestrolux and its pages with $jobs jobs"
build vestrolux
echo "run: vestrolux built in $((SECONDS - started)) s"

if ((build_only)); then
  echo "run: building vestrolux-mcp"
  build vestrolux-mcp
  echo "run: $server built; $((SECONDS - started)) s in all"
  exit 0
fi

# The server's build must not hold up the home window; how it ended is printed when it does.
mcp_log=$folder/make-run-vestrolux-mcp.log
echo "run: building vestrolux-mcp in the background (its output goes to $mcp_log)"
(
  if build vestrolux-mcp >"$mcp_log" 2>&1; then
    echo "run: vestrolux-mcp is ready: register $(realpath "$server") as a stdio MCP server"
  else
    echo "run: vestrolux-mcp did not build; see $mcp_log"
  fi
) &
echo "run: starting vestrolux"
exec bash scripts/run.sh "$folder/bin/vestrolux" "$@"
