#!/usr/bin/env bash
# Arrows point down only: common/ includes nothing of ours but common/, and platform/ never includes
# the product. Reads every #include line of the lower folders and names each one that points up.
# The test support library is for tests at any layer, so it stands with common/: it includes nothing
# of ours but itself and common/, and any file under a tests/ folder may include it.
set -uo pipefail
root=${1:?usage: layering.sh <repository root>}
cd "$root" || exit 2

# folder | the trees of ours that files under it must not include
rules=(
  "common/|platform/ desktop/ assistant-server/ bench/"
  "platform/|desktop/ assistant-server/ bench/"
  "desktop/tests/support/|platform/ desktop/ assistant-server/ bench/"
)
support=desktop/tests/support/

# Files that point up today while their owners move the product's parts out of the platform layer.
# Delete this list (and the check of it below) once they are gone.
known_offenders=()

is_known() {
  local known
  for known in "${known_offenders[@]}"; do [[ $1 == "$known" ]] && return 0; done
  return 1
}

include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">]'
violations=0
declare -A offending=()
for rule in "${rules[@]}"; do
  folder=${rule%%|*}
  forbidden=${rule#*|}
  [[ -d $folder ]] || continue
  while IFS= read -r file; do
    while IFS=: read -r line text; do
      [[ $text =~ $include_line ]] || continue
      target=${BASH_REMATCH[1]}
      [[ $target == "$support"* && $file == */tests/* ]] && continue
      for tree in $forbidden; do
        [[ $target == "$tree"* ]] || continue
        offending[$file]=1
        is_known "$file" && continue
        echo "$file:$line includes $target, but $folder must not include $tree"
        violations=$((violations + 1))
      done
    done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$file")
  done < <(find "$folder" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' -o -name '*.c' \) | sort)
done

for known in "${known_offenders[@]}"; do
  [[ -n ${offending[$known]:-} ]] && continue
  echo "$known no longer points up: remove it from the known offenders in $(basename "$0")"
  violations=$((violations + 1))
done

if ((violations)); then
  echo "layering: $violations problem(s)"
  exit 1
fi
echo "layering: every include points down"
