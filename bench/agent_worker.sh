#!/usr/bin/env bash
# Assistant tools through the agent page of the real program, from the MCP SDK's stdio client through
# vestrolux-mcp: `capture_screenshot` of the display as a ratio to `scrot`, `vestrolux_status` as a
# ratio to a direct socket round trip to the same program (hello and its answer, which the program
# answers without the page), and `list_library` over 1,000 recordings and `describe_recording` of a take
# with 500 marks, each as a ratio to `vestrolux_status`. Medians of rounds that take each in turn.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
bash "$root/tests/support/with_display.sh" dbus-run-session -- \
  node "$here/agent_worker.mjs" "$build/bin/vestrolux" "$build/bin/vestrolux-mcp" \
  "$root/assistant-server/tests/sdk-client/node_modules" "$work"
