#!/usr/bin/env bash
# A full-display screenshot through the dispatch of `capture_screenshot` (grab, PNG, file in place; calls
# of one `vx-cmd --session`, so the process start is not counted) against
# `import -window root` and `scrot`, each run as a process in the same run, on two pictures set as the
# root window's background: a desktop (windows of text on a gradient) and a photograph (plasma under
# sensor-like noise, about 3 MB as a PNG at 1080p, where deflate has the most to do), at 1080p and 4K.
# Goals: 1080p at most 0.12× import and 0.3× scrot; 4K at most 0.1× import. Medians of 7 runs.
set -euo pipefail
build=$1
vx=$build/desktop/tools/vx-cmd/vx-cmd
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config

median_ms() {  # median_ms <command...>
  local times=()
  for _ in 1 2 3 4 5 6 7; do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 4p
}

# verdict <ratio> <goal>
verdict() { if [[ $(echo "$1 <= $2" | bc) == 1 ]]; then echo met; else echo MISSED; fi; }

run_size() {  # run_size <width>x<height> <scene>
  local size=$1 scene=$2
  if [[ $scene == desktop ]]; then
    # Windows of text on a gradient, and one photograph-like area.
    convert -size "$size" gradient:'#35507a-#1a2840' \
      -fill white -draw 'rectangle 120,100 1100,760' -fill '#e8e8ee' -draw 'rectangle 120,100 1100,130' \
      -fill black -pointsize 15 -annotate +140,160 "$(seq -s ' ' 1 400 | fold -w 120)" \
      \( -size 600x400 plasma:fractal \) -geometry +1200+500 -composite "$work/fixture.png"
  else
    convert -size "$size" -seed 3 plasma:fractal -blur 0x3 -attenuate 0.1 +noise Gaussian "$work/fixture.png"
  fi
  local import_goal=0.12 scrot_goal=0.3
  [[ $size == 3840x2160 ]] && import_goal=0.1 scrot_goal=
  cat >"$work/inner.sh" <<INNER
set -u
display -window root "$work/fixture.png"
# In place: eight calls in one session; its lines start with the milliseconds since it began.
ours=\$(for _ in 1 2 3 4 5 6 7 8; do echo 'capture_screenshot {"target":{"kind":"display","id":1},"name":"bench.png"}'; done | "$vx" --session | awk '{t[NR]=\$1} END {printf "%d", (t[NR]-t[1])/(NR-1)}')
import=\$(bash -c "source $work/lib.sh; median_ms import -window root '$work/import.png'")
scrot=\$(bash -c "source $work/lib.sh; median_ms scrot -o '$work/scrot.png'")
import_ratio=\$(echo "scale=3; \$ours / \$import" | bc)
scrot_ratio=\$(echo "scale=3; \$ours / \$scrot" | bc)
line="screenshot $size $scene: vx-cmd \${ours} ms, import \${import} ms (ratio \$import_ratio, goal <= $import_goal: \$(verdict \$import_ratio $import_goal))"
line+=", scrot \${scrot} ms (ratio \$scrot_ratio"
[[ -n "$scrot_goal" ]] && line+=", goal <= $scrot_goal: \$(verdict \$scrot_ratio $scrot_goal)"
echo "\$line); file \$(stat -c %s "$work/bench.png" 2>/dev/null || find "$work" -name bench.png -exec stat -c %s {} +) bytes"
INNER
  bash "$(dirname "$0")/../tests/support/with_display.sh" --screen "${size}x24" bash "$work/inner.sh"
}

declare -f median_ms verdict >"$work/lib.sh"
export -f verdict
for scene in desktop photo; do
  run_size 1920x1080 $scene
  run_size 3840x2160 $scene
done
