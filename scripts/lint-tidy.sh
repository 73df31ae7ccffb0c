#!/usr/bin/env bash
# clang-tidy over the translation units a change can reach.
#
# A whole-tree run costs over an hour of CPU time, so by default only the units that changed since the
# last commit known to be clean (.ci/tidy-base) are checked, together with every unit that includes a
# changed header directly or through other headers. `TIDY=all` (or a clone without that commit, such as
# a shallow one) checks everything. A clean run over a committed tree records HEAD as the new base.
#
#   scripts/lint-tidy.sh <build folder> <jobs>
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
jobs=$2
run_clang_tidy=${RUN_CLANG_TIDY:-run-clang-tidy-19}
roots=(common platform desktop assistant-server bench)
base_file=.ci/tidy-base

# Every unit of ours in the compile database, as paths from the repository root. A unity build compiles
# batches that include the sources, so clang-tidy gets a database of its own in which each source
# included by a batch stands as a unit with that batch's command.
database="$build/tidy"
mkdir -p "$database"
mapfile -t units < <(python3 - "$build/compile_commands.json" "$PWD" "$database/compile_commands.json" <<'PY'
import json, os, re, sys
root = sys.argv[2] + os.sep
entries, seen = [], set()
for entry in json.load(open(sys.argv[1])):
    batch = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    sources = [batch]
    if re.search(r"/Unity/unity_[^/]*$", batch):
        with open(batch) as text:
            sources = re.findall(r'^#include "([^"]+)"', text.read(), re.M)
    for path in sources:
        unit = dict(entry, file=path)
        if "command" in entry:
            unit["command"] = entry["command"].replace(entry["file"], path)
        if "arguments" in entry:
            unit["arguments"] = [path if a == entry["file"] else a for a in entry["arguments"]]
        entries.append(unit)
        if path.startswith(root) and "/build/" not in path[len(root) - 1:] and "/node_modules/" not in path:
            seen.add(path[len(root):])
json.dump(entries, open(sys.argv[3], "w"), indent=1)
print("\n".join(sorted(seen)))
PY
)

base=$(cat "$base_file" 2>/dev/null || true)
whole=0
if [[ ${TIDY:-} == all || -z $base ]] || ! git cat-file -e "$base^{commit}" 2>/dev/null; then
  whole=1
fi

if ((whole)); then
  selected=("${units[@]}")
  echo "lint: clang-tidy over all ${#selected[@]} units"
else
  mapfile -t changed < <({
    git diff --name-only "$base" -- "${roots[@]}"
    git ls-files --others --exclude-standard -- "${roots[@]}"
  } | sort -u)
  # Headers reached by the change: the changed ones, then every header including one of those, until
  # nothing new is added.
  declare -A reached=()
  frontier=()
  for file in "${changed[@]}"; do
    [[ $file == *.hpp || $file == *.h ]] && [[ -f $file ]] && { reached[$file]=1; frontier+=("$file"); }
  done
  mapfile -t headers < <(git ls-files -- "${roots[@]}" | grep -E '\.(hpp|h)$' || true)
  while ((${#frontier[@]})); do
    next=()
    for header in "${headers[@]}"; do
      [[ -n ${reached[$header]:-} ]] && continue
      for target in "${frontier[@]}"; do
        if grep -qF "\"$target\"" "$header"; then reached[$header]=1; next+=("$header"); break; fi
      done
    done
    frontier=("${next[@]}")
  done
  declare -A pick=()
  for file in "${changed[@]}"; do [[ -f $file ]] && pick[$file]=1; done
  patterns=()
  for header in "${!reached[@]}"; do patterns+=(-e "\"$header\""); done
  selected=()
  for unit in "${units[@]}"; do
    if [[ -n ${pick[$unit]:-} ]] || { ((${#patterns[@]})) && grep -qF "${patterns[@]}" "$unit"; }; then
      selected+=("$unit")
    fi
  done
  echo "lint: clang-tidy over ${#selected[@]} of ${#units[@]} units (changed since ${base:0:12})"
fi

if ((${#selected[@]})); then
  regex=$(printf '%s\n' "${selected[@]}" | sed 's/[.+]/\\&/g' | paste -sd'|')
  "$run_clang_tidy" -p "$database" -j "$jobs" -quiet "$PWD/($regex)\$"
fi

# A clean base plus clean units for everything since is a clean tree: move the base forward, when
# what was checked is what is committed.
if [[ -z $(git status --porcelain -- "${roots[@]}") ]] && [[ $(git rev-parse HEAD) != "$base" ]]; then
  git rev-parse HEAD >"$base_file"
  echo "lint: clean at $(cat "$base_file"); $base_file records it (commit it to move the base)"
fi
