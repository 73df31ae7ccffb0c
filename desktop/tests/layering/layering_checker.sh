#!/usr/bin/env bash
# The layering check itself, on a small tree of its own: it must name every include and link that
# points up or across, in either spelling, and pass the ones that do not.
set -uo pipefail
check=${1:?usage: layering_checker.sh <layering.py>}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

put() { mkdir -p "$(dirname "$tree/$1")"; printf '%s\n' "${@:2}" >"$tree/$1"; }
put common/log/log.cpp '#include "common/log/log.hpp"' '#include "platform/pipe/pipe.hpp"'
put common/result/result.hpp '#  include <desktop/src/core/app.hpp>'
put common/text/CMakeLists.txt 'add_library(vx_common_text text.cpp)' 'target_link_libraries(vx_common_text PRIVATE vx_platform_fs)'
put platform/pipe/pipe.cpp '#include "common/result/result.hpp"' '#include "platform/pipe/pipe.hpp"'
put platform/screen/screen.cpp '  #include "desktop/src/store/store.hpp"'
put platform/pipe/tests/pipe_test.cpp '#include "tests/support/temp_folder.hpp"'
put platform/fs/tests/fs_test.cpp '#include "desktop/tests/store/fixture.hpp"'
put platform/pipe/linux_pipe.cpp '#include "tests/support/temp_folder.hpp"'
put platform/tray/CMakeLists.txt 'target_link_libraries(vx_platform_tray PRIVATE vx_store)'
put tests/support/events.hpp '#include "desktop/src/core/app.hpp"' '#include "tests/support/wait.hpp"'
put assistant-server/src/client.cpp '#include "desktop/src/ai_bridge/pipe.hpp"'
put assistant-server/src/identity.hpp.in '#include "desktop/src/core/app.hpp"'
put desktop/src/core/app.cpp '#include "platform/shell/shell.hpp"'
put desktop/src/core/states.cpp '#include "desktop/src/store/store.hpp"'
put desktop/src/CMakeLists.txt 'target_link_libraries(vx_core PUBLIC vx_store)' 'target_link_libraries(vx_program PUBLIC vx_core vx_store)'
put desktop/src/modules.txt '# module: what it may use | its public headers' 'store: secrets | store.hpp' \
  'secrets: | vault.hpp' 'tray: store | tray.hpp' 'notify: tray | center.hpp' 'ghost: store' 'tray: store secrets' \
  'notify: tray | center.hpp gone.hpp'
put desktop/src/store/store.hpp '#include "desktop/src/store/spill.hpp"'
put desktop/src/store/spill.hpp '#pragma once'
put desktop/src/notify/center.hpp '#pragma once'
put desktop/src/tray/menu.cpp '#include "desktop/src/store/store.hpp"' '#include "desktop/src/store/spill.hpp"'
put desktop/tests/store/spill_test.cpp '#include "desktop/src/store/spill.hpp"'
put desktop/tests/tray/menu_test.cpp '#include "desktop/src/store/spill.hpp"'
put bench/store_bench.cpp '#include "desktop/src/store/store.hpp"' '#include "desktop/src/secrets/keyring.hpp"'
put desktop/src/store/store.cpp '#include "desktop/src/secrets/vault.hpp"' '#include "desktop/src/core/app.hpp"'
put desktop/src/store/CMakeLists.txt 'vx_desktop_module(store SOURCES store.cpp DEPS vx_secrets)'
put desktop/src/secrets/vault.cpp '#include "desktop/src/store/store.hpp"'
put desktop/src/secrets/CMakeLists.txt 'vx_desktop_module(secrets SOURCES vault.cpp DEPS vx_tray)'
put desktop/src/tray/tray.cpp '#include "desktop/src/program/run.hpp"'
put desktop/src/tray/CMakeLists.txt 'vx_desktop_module(tray SOURCES tray.cpp DEPS vx_store)'
put desktop/src/notify/CMakeLists.txt 'vx_desktop_module(notify SOURCES center.cpp DEPS vx_tray)'
put desktop/src/loose/loose.cpp '#include "desktop/src/store/store.hpp"'
put desktop/src/program/run.cpp '#include "desktop/src/tray/tray.hpp"' '#include "desktop/src/notify/center.hpp"'

output=$(python3 "$check" "$tree")
code=$?
((code == 1)) || { echo "FAIL: exit $code, expected 1"; failures=$((failures + 1)); }

expected=(
  "common/log/log.cpp:2 includes platform/pipe/pipe.hpp, but common/ must not include platform/"
  "common/result/result.hpp:1 includes desktop/src/core/app.hpp, but common/ must not include desktop/"
  "common/text/CMakeLists.txt:2 links vx_platform_fs, but common/ must not use platform/"
  "platform/screen/screen.cpp:1 includes desktop/src/store/store.hpp, but platform/ must not include desktop/"
  "platform/fs/tests/fs_test.cpp:1 includes desktop/tests/store/fixture.hpp, but platform/ must not include desktop/"
  "platform/pipe/linux_pipe.cpp:1 includes tests/support/temp_folder.hpp, but only tests include tests/"
  "platform/tray/CMakeLists.txt:1 links vx_store, but platform/ must not use the desktop program"
  "tests/support/events.hpp:1 includes desktop/src/core/app.hpp, but tests/support/ must not include desktop/"
  "assistant-server/src/client.cpp:1 includes desktop/src/ai_bridge/pipe.hpp, but assistant-server/ must not include desktop/"
  "assistant-server/src/identity.hpp.in:1 includes desktop/src/core/app.hpp, but assistant-server/ must not include desktop/"
  "desktop/src/core/states.cpp:1 includes store, but core/ uses no module"
  "desktop/src/CMakeLists.txt:1 links store, but core/ uses no module"
  "desktop/src/secrets/vault.cpp:1 includes store, which the row of secrets in desktop/src/modules.txt does not allow"
  "desktop/src/secrets/CMakeLists.txt:1 links tray, which the row of secrets in desktop/src/modules.txt does not allow"
  "desktop/src/tray/tray.cpp:1 includes program/, but modules never use the program"
  "desktop/src/loose/ has no row in desktop/src/modules.txt"
  "desktop/src/modules.txt names ghost, which is not a folder of desktop/src/"
  "desktop/src/modules.txt:7 repeats the row of tray; a module has one row"
  "desktop/src/modules.txt:8 repeats the row of notify; a module has one row"
  "desktop/src/tray/menu.cpp:2 includes desktop/src/store/spill.hpp, which store keeps private (its row in desktop/src/modules.txt does not name it public)"
  "desktop/tests/tray/menu_test.cpp:1 includes desktop/src/store/spill.hpp, which store keeps private (its row in desktop/src/modules.txt does not name it public)"
  "bench/store_bench.cpp:2 includes desktop/src/secrets/keyring.hpp, which secrets keeps private (its row in desktop/src/modules.txt does not name it public)"
)
for line in "${expected[@]}"; do
  grep -qxF -- "$line" <<<"$output" || { echo "FAIL: missing: $line"; failures=$((failures + 1)); }
done
grep -qF 'cycle' <<<"$output" && { echo "FAIL: named a cycle in rows that have none"; failures=$((failures + 1)); }
# The first of two rows counts, so a narrower repeat cannot widen or hide what a module may use.
grep -qF "tray/menu.cpp:1 includes store" <<<"$output" && { echo "FAIL: the repeated row's uses counted"; failures=$((failures + 1)); }
grep -qF -- "notify names the public header gone.hpp" <<<"$output" && { echo "FAIL: the repeated row's headers counted"; failures=$((failures + 1)); }
# A cycle through the rows: make the rows themselves loop and check the members are named.
put desktop/src/modules.txt 'store: secrets' 'secrets: store' 'tray: store' 'notify: tray' 'ghost:' 'loose:'
cycle=$(python3 "$check" "$tree" | grep 'cycle')
[[ $cycle == *store* && $cycle == *secrets* && $cycle != *tray* ]] ||
  { echo "FAIL: two modules that use each other: $cycle"; failures=$((failures + 1)); }

for passing in "platform/pipe/pipe.cpp" "platform/pipe/tests/pipe_test.cpp" "desktop/src/core/app.cpp" \
  "desktop/src/store/store.cpp" "desktop/src/store/CMakeLists.txt" "desktop/src/tray/CMakeLists.txt" \
  "desktop/src/notify/CMakeLists.txt" "desktop/src/program/run.cpp" "support/wait.hpp" "desktop/src/CMakeLists.txt:2" \
  "desktop/src/tray/menu.cpp:1" "desktop/tests/store/spill_test.cpp" "bench/store_bench.cpp:1" \
  "public header center.hpp" "desktop/src/modules.txt:3"; do
  grep -qF -- "$passing" <<<"$output" && { echo "FAIL: named a passing include or link: $passing"; failures=$((failures + 1)); }
done

if ((failures)); then
  echo "--- checker output"; echo "$output"
  exit 1
fi
echo "layering checker: all checks passed"
