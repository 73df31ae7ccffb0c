#!/usr/bin/env bash
# Which steps the README's commands take in which state of a checkout, read from `make -n` in a copy of
# the Makefile: `make run` builds only what running needs (scripts/make-run.sh) and repeats neither the
# package check nor the CMake configure when nothing they read changed; `make test` still builds
# everything, and `make package` what it packs.
# Usage: make_steps.sh <source root>
set -uo pipefail
root=$(realpath "$1")
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts" "$tree/desktop/ui"
cp "$root/Makefile" "$root/CMakePresets.json" "$tree/"
cp "$root/scripts/install-deps.sh" "$tree/scripts/"
echo '{}' >"$tree/desktop/ui/package-lock.json"
failures=0

# Files get explicit ages so that "newer than" never hangs on a shared second.
age() { touch -d "$1 minutes ago" "$tree/$2"; }
stamps() {
  mkdir -p "$tree/build/default"
  age 30 scripts/install-deps.sh; age 30 desktop/ui/package-lock.json; age 30 CMakePresets.json
  touch "$tree/build/.deps-installed" "$tree/build/default/build.ninja"
  age 20 build/.deps-installed; age 10 build/default/build.ninja
}
# expect <name> <make target> <state: fresh|built|script|lock|presets> <regex> <present|absent>
expect() {
  local name=$1 target=$2 state=$3 pattern=$4 want=$5 steps
  rm -rf "$tree/build"
  case $state in
    fresh) ;;
    built) stamps ;;
    script) stamps; touch "$tree/scripts/install-deps.sh" ;;
    lock) stamps; touch "$tree/desktop/ui/package-lock.json" ;;
    presets) stamps; touch "$tree/CMakePresets.json" ;;
  esac
  # Run from `make test SANITIZE=1`, the outer make hands its variables down (MAKEFLAGS): the copy must
  # see a plain `make <target>`.
  steps=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u SANITIZE -u TSAN make -n -C "$tree" "$target" JOBS=2 2>&1)
  if grep -qE -- "$pattern" <<<"$steps"; then found=present; else found=absent; fi
  if [[ $found == "$want" ]]; then
    echo "ok   $name"
  else
    echo "FAIL $name: /$pattern/ is $found in:"; sed 's/^/       /' <<<"$steps"
    failures=$((failures + 1))
  fi
}

check='install-deps\.sh'
configure='cmake --preset default'
expect "a fresh clone checks the packages"            run fresh   "$check"     present
expect "a fresh clone configures"                     run fresh   "$configure" present
expect "a built tree skips the package check"         run built   "$check"     absent
expect "a built tree skips the configure"             run built   "$configure" absent
expect "a changed install script checks again"        run script  "$check"     present
expect "a changed npm lock file checks again"         run lock    "$check"     present
expect "changed presets configure again"              run presets "$configure" present
expect "run builds what running needs and starts it"   run built   'bash scripts/make-run\.sh default 2 *$' present
expect "run does not build everything"                 run built   'cmake --build --preset default -j 2$' absent
expect "package builds what running needs first"      package built 'make-run\.sh --build-only default 2$' present
expect "package packs with CPack"                      package built 'cpack --config build/default/CPackConfig\.cmake' present
expect "test builds every target"                     test built  'cmake --build --preset default -j 2$' present
expect "test checks the packages on a fresh clone"    test fresh  "$check"     present

((failures)) && exit 1
echo "all steps as expected"
