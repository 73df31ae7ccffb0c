#!/usr/bin/env bash
# `make run`: the program with its own pages shows the home window, titled "Vestrolux".
set -uo pipefail
run=$1
binary=$2
source "$(dirname "$0")/../x11_session.sh"
trap 'kill -9 ${program:-0} 2>/dev/null; rm -rf "$home"' EXIT

bash "$run" "$binary" >"$home/program.out" 2>&1 &
program=$!

wait_for 'id=$(window_with_role home) && is_viewable "$id"' || fail "no visible window with the role home"
id=$(window_with_role home) && title=$(xdotool getwindowname "$id")
[[ ${title:-} == Vestrolux ]] || fail "the home window is titled '${title:-}'"

kill -TERM $program
wait $program
finish "make run"
