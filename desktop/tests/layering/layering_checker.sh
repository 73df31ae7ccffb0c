#!/usr/bin/env bash
# The layering check itself, on a small tree of its own: it must name every include that points up,
# in either spelling, and pass the ones that do not.
set -uo pipefail
check=${1:?usage: layering_checker.sh <layering.sh>}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

put() { mkdir -p "$(dirname "$tree/$1")"; printf '%s\n' "${@:2}" >"$tree/$1"; }
put common/log/log.cpp '#include "common/log/log.hpp"' '#include "platform/pipe/pipe.hpp"'
put common/result/result.hpp '#  include <desktop/src/core/app.hpp>'
put platform/pipe/pipe.cpp '#include "common/result/result.hpp"' '#include "platform/pipe/pipe.hpp"'
put platform/screen/screen.cpp '  #include "desktop/src/store/store.hpp"'
put platform/pipe/tests/pipe_test.cpp '#include "desktop/tests/support/temp_folder.hpp"'
put platform/pipe/linux_pipe.cpp '#include "desktop/tests/support/temp_folder.hpp"'
put desktop/tests/support/events.hpp '#include "desktop/src/core/app.hpp"' '#include "desktop/tests/support/wait.hpp"'
put desktop/src/core/app.cpp '#include "platform/shell/shell.hpp"'

output=$(bash "$check" "$tree")
code=$?
((code == 1)) || { echo "FAIL: exit $code, expected 1"; failures=$((failures + 1)); }

expected=(
  "common/log/log.cpp:2 includes platform/pipe/pipe.hpp, but common/ must not include platform/"
  "common/result/result.hpp:1 includes desktop/src/core/app.hpp, but common/ must not include desktop/"
  "platform/screen/screen.cpp:1 includes desktop/src/store/store.hpp, but platform/ must not include desktop/"
  "platform/pipe/linux_pipe.cpp:1 includes desktop/tests/support/temp_folder.hpp, but platform/ must not include desktop/"
  "desktop/tests/support/events.hpp:1 includes desktop/src/core/app.hpp, but desktop/tests/support/ must not include desktop/"
)
for line in "${expected[@]}"; do
  grep -qxF -- "$line" <<<"$output" || { echo "FAIL: missing: $line"; failures=$((failures + 1)); }
done
for passing in "platform/pipe/pipe.cpp" "platform/pipe/tests/pipe_test.cpp" "desktop/src/core/app.cpp" "support/wait.hpp"; do
  grep -qF -- "$passing" <<<"$output" && { echo "FAIL: named a passing include: $passing"; failures=$((failures + 1)); }
done

if ((failures)); then
  echo "--- checker output"; echo "$output"
  exit 1
fi
echo "layering checker: all checks passed"
