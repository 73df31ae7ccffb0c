#!/usr/bin/env bash
# Copies of a 1 GiB capture leaving and entering the library (media_export, file_import and the staging
# of a shared copy for the clipboard), each as a ratio to `cp` of the same file in the same run. The
# time of an empty vx-cmd session is taken off each command's.
set -euo pipefail
build=$1
vx=$(realpath "$build/desktop/tools/vx-cmd/vx-cmd")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config TMPDIR=$home/tmp
mkdir -p "$TMPDIR" "$HOME/Downloads"
own=$XDG_DATA_HOME/com.vestrolux.desktop/media
"$vx" --session </dev/null >/dev/null
head -c 1073741824 /dev/urandom >"$own/big.mp4"
sync

seconds() { local start=$(date +%s.%N); "$@" >/dev/null; echo "$(date +%s.%N) - $start" | bc -l; }
empty=$(seconds "$vx" --session </dev/null)
cp_time=$(seconds cp "$own/big.mp4" "$home/reference.mp4")
rm -f "$home/reference.mp4"
ratio() { echo "scale=2; ($2 - $empty) / $cp_time" | bc -l | xargs printf '%-16s %sx cp\n' "$1"; }

ratio media_export "$(seconds "$vx" --session <<<'media_export {"name":"big.mp4","fileName":"big.mp4"}')"
ratio file_import "$(cd "$own" && seconds "$vx" --session big.mp4 <<<'file_import {"token":"pick-1","name":"imported.mp4"}')"
ratio share_staging "$(seconds "$vx" --session <<<'clipboard_copy_media {"name":"big.mp4","fileName":"big.mp4"}')"
