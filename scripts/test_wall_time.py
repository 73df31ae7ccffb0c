#!/usr/bin/env python3
"""Estimates how long the last ctest run would take on a machine with fewer cores.

CI may run on a machine with two cores, where `make test` runs `ctest -j 2`: a test that asks for two
processors (the live tests) then runs alone, and the rest run two at a time. This replays the last run's
measured test times (every run of a test, retries included) on N cores the way ctest schedules them:
longest first, each test's PROCESSORS capped at N (a RUN_SERIAL test alone), one test at a time per RESOURCE_LOCK, a fixture's
set-up before the tests that need it. It assumes each test takes on N cores as long as it took in the
measured run: a test that spreads over every core itself (the page tests' workers) takes longer there,
while one measured among many others on a loaded machine takes less, so the figure is a rough one.
Usage: test_wall_time.py <build folder> [cores, 2 by default] [log]
The log is the run's LastTest.log by default; ctest's console output (a saved CI log) also serves.
"""

import heapq
import json
import pathlib
import re
import subprocess
import sys

START = re.compile(r"^\d+/\d+ Testing: (?P<name>.+)$")
TIME = re.compile(r"^(?:\S+ )?[Tt]est time = +(?P<seconds>[\d.]+) sec")
# ctest's console line for a run that ended: "  1/9 Test  #3: name ....   Passed    1.23 sec".
CONSOLE = re.compile(r"Test +#\d+: (?P<name>\S+) \.+.*?(?P<seconds>[\d.]+) sec")


def measured(log_text):
    """Seconds each test ran in the log, summed over its runs."""
    seconds, name = {}, None
    for line in log_text.splitlines():
        start = START.match(line)
        if start:
            name = start.group("name")
            continue
        console = CONSOLE.search(line)
        if console:
            seconds[console["name"]] = seconds.get(console["name"], 0.0) + float(console["seconds"])
            continue
        time = TIME.match(line)
        if time and name is not None:
            seconds[name] = seconds.get(name, 0.0) + float(time.group("seconds"))
            name = None
    return seconds


def properties(folder):
    """Each test's PROCESSORS (RUN_SERIAL included), RESOURCE_LOCK and fixtures, from ctest itself."""
    # Even a listing starts ctest's log afresh: the run's log is put back, for whatever reads it next.
    log = folder / "Testing" / "Temporary" / "LastTest.log"
    kept = log.read_bytes() if log.exists() else None
    try:
        listing = subprocess.run(["ctest", "--test-dir", str(folder), "--show-only=json-v1"], check=True,
                                 capture_output=True, text=True).stdout
    finally:
        if kept is not None:
            log.write_bytes(kept)
    found = {}
    for test in json.loads(listing)["tests"]:
        values = {p["name"]: p["value"] for p in test.get("properties", [])}
        found[test["name"]] = {
            # A RUN_SERIAL test runs with nothing beside it: as if it took every core.
            "processors": 1 << 16 if values.get("RUN_SERIAL") else int(values.get("PROCESSORS", 1)),
            "locks": set(values.get("RESOURCE_LOCK", [])),
            "setup": set(values.get("FIXTURES_SETUP", [])),
            "required": set(values.get("FIXTURES_REQUIRED", [])),
        }
    return found


def replay(seconds, props, cores):
    """The wall time of running the measured tests on `cores` as ctest schedules them."""
    waiting = sorted(seconds, key=lambda name: -seconds[name])
    setups = {}  # fixture -> its set-up tests not yet done
    for name in waiting:
        for fixture in props.get(name, {}).get("setup", ()):
            setups.setdefault(fixture, set()).add(name)
    now, free, held, running = 0.0, cores, set(), []
    while waiting or running:
        for name in list(waiting):
            p = props.get(name, {"processors": 1, "locks": set(), "setup": set(), "required": set()})
            need = min(p["processors"], cores)
            if need > free or p["locks"] & held or any(setups.get(f) for f in p["required"]):
                continue
            waiting.remove(name)
            free -= need
            held |= p["locks"]
            heapq.heappush(running, (now + seconds[name], name, need))
        if not running:
            break  # what is left waits on a fixture nothing sets up: ctest would not run it either
        now, name, need = heapq.heappop(running)
        free += need
        held -= props.get(name, {}).get("locks", set())
        for fixture in props.get(name, {}).get("setup", ()):
            setups.get(fixture, set()).discard(name)
    return now


def main():
    folder = pathlib.Path(sys.argv[1])
    cores = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    log = pathlib.Path(sys.argv[3]) if len(sys.argv) > 3 else folder / "Testing" / "Temporary" / "LastTest.log"
    if not log.exists():
        print(f"test wall time: no ctest run in {folder}")
        return 0
    seconds = measured(log.read_text(errors="replace"))
    props = properties(folder)
    total = sum(seconds.values())
    wall = replay(seconds, props, cores)
    alone = sum(s for n, s in seconds.items() if props.get(n, {}).get("processors", 1) >= cores)
    print(f"test wall time: {len(seconds)} tests took {total:.0f} test-seconds; on {cores} cores about "
          f"{wall / 60:.0f} min ({wall:.0f} s), {alone:.0f} s of it tests that run alone there")
    for name in sorted(seconds, key=lambda n: -seconds[n])[:8]:
        print(f"  {seconds[name]:7.1f} s  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
