#!/usr/bin/env bash
# Scrubbing in the video editor: seek to painted frame (`seeked`, then the next animation frame) in the
# editor's preview against a bare video element seeking the same file, in the same page and run: the
# medians of 50 random seeks in a 60 s 1080p30 recording made here, and their ratio (goal: at most 1.2).
# Runs on its own display and session bus when none is set.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/live_studio.sh"
own_display "$0" "$@"
host=$build/desktop/tests/live/vx-live-host
[[ -x $host ]] || { echo "video_seek: $host is not built (target vx-live-host)"; exit 1; }
fresh_home
bash "$here/../desktop/tests/live/counter_video.sh" "$media/seekbench.mp4" 60 1920x1080 30

VX_LIVE_STUDIO_QUERY=seekbench=seekbench.mp4 "$host" >"$work/program.out" 2>&1 &
pid=$!
wait_for_log "LIVE seekbench-result|LIVE seekbench FAIL|LIVE script FAIL" 3000 || true
result=$(grep -o 'LIVE seekbench-result {[^}]*}' "$log" 2>/dev/null | head -1 | sed 's/^LIVE seekbench-result //')
if [[ -z $result ]]; then
  echo "video_seek: no result"
  grep "LIVE" "$log" 2>/dev/null | tail -5
  exit 1
fi
python3 - "$result" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
ratio = r["editorMs"] / r["bareMs"] if r["bareMs"] > 0 else float("inf")
print(f"seek to painted frame, median of {r['seeks']} (60 s 1080p30): bare video {r['bareMs']:.1f} ms, "
      f"editor {r['editorMs']:.1f} ms, ratio {ratio:.2f} (goal <= 1.2)")
PY
