#!/usr/bin/env python3
"""Lists the tests of the last ctest run that failed a run, from ctest's own log.

`make test` gives a failing test one more run, and ctest's summary then counts a test that passed its
retry as passed. An intermittent fault must still be seen: this prints each test whose first run
failed, whether its retry passed, and the last lines of the first failure's output.
Usage: retried_tests.py <build folder> [lines of output to show, 15 by default]
Exits 0 either way: the list is a report, the test run's own status is the verdict.
"""

import pathlib
import re
import sys

# ctest writes every run of every test as a block: "<n>/<m> Testing: <name>", the command and its
# output up to "<end of output>", the time, then "Test Passed." or a failure line.
START = re.compile(r"^\d+/\d+ Testing: (?P<name>.+)$")
OUTCOME = re.compile(r"^Test (?P<word>Passed|Failed|Not Run)\.?|^Test Fail Reason:")


def runs(log_text):
    """Yields (name, passed, output lines) for each run in the log, in the order they ended."""
    name, output, in_output = None, [], False
    for line in log_text.splitlines():
        start = START.match(line)
        if start:
            name, output, in_output = start.group("name"), [], False
            continue
        if name is None:
            continue
        if line == "Output:":
            in_output = True
            continue
        if line == "<end of output>":
            in_output = False
            continue
        if in_output:
            if output or not line.startswith("-----"):  # the rule under "Output:"
                output.append(line)
            continue
        outcome = OUTCOME.match(line)
        if outcome:
            yield name, outcome.group("word") == "Passed", output
            name = None


def main():
    folder = pathlib.Path(sys.argv[1])
    shown = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    log = folder / "Testing" / "Temporary" / "LastTest.log"
    if not log.exists():
        print(f"retried tests: no test log in {folder}")
        return 0
    first_failure, later = {}, {}
    for name, passed, output in runs(log.read_text(errors="replace")):
        if name in first_failure:
            later[name] = passed
        elif not passed:
            first_failure[name] = output
    if not first_failure:
        print("retried tests: none; every test passed its first run")
        return 0
    print(f"retried tests: {len(first_failure)} failed their first run")
    for name, output in first_failure.items():
        verdict = {True: "passed its retry", False: "failed its retry too"}.get(later.get(name), "was not run again")
        print(f"--- {name}: {verdict}; the first run's last lines:")
        body = [line for line in output if line.strip()][-shown:] or ["(no output)"]
        for line in body:
            print(f"    {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
