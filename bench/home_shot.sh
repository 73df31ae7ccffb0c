#!/usr/bin/env bash
# Home's "Take Screenshot" click to the finished PNG in the captures folder, against `scrot` writing
# the same display as a process of its own, in the same run on one virtual display: medians of 7, and
# their ratio. The click's time includes everything the flow does before the grab (hiding home and
# letting the screen settle). Runs on its own display and session bus when none is set.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z ${DISPLAY:-} || -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  exec bash "$here/../tests/support/with_display.sh" dbus-run-session -- bash "$0" "$@"
fi
program=$build/bin/vestrolux
work=$(mktemp -d)
export HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
source "$here/../tests/support/window_manager.sh"
cleanup() {
  kill "${pid:-}" "${wm_pid:-}" 2>/dev/null
  wait "${pid:-}" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
start_window_manager "$work"
"$program" >"$work/program.out" 2>&1 &
pid=$!

python3 - "$program" "$pid" "$here/../desktop/tests/live/atspi.py" "$work" <<'PY'
import os
import statistics
import subprocess
import sys
import time

program, pid, atspi, work = sys.argv[1:5]
RUNS = 7


def wait_for(check, limit=60.0, step=0.002):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = check()
        if found:
            return found
        time.sleep(step)
    raise SystemExit(f"home_shot: gave up waiting during shot {len(ours) + 1}")


def centre(name):
    answer = subprocess.run(["/usr/bin/python3", atspi, "center", "push button", name],
                            capture_output=True, text=True, timeout=20)
    return answer.stdout.split() if answer.returncode == 0 else None


folder = None  # the captures folder, learnt from the first (unmeasured) shot


def shots():
    if folder is not None:
        return {f for f in os.listdir(folder) if f.startswith("shot-") and f.endswith(".png")}
    found = set()
    for root, _dirs, files in os.walk(work):
        found.update(os.path.join(root, f) for f in files if f.startswith("shot-") and f.endswith(".png"))
    return found


def window_with_role(role):
    ids = subprocess.run(["xdotool", "search", "--pid", pid], capture_output=True, text=True).stdout.split()
    for wid in ids:
        prop = subprocess.run(["xprop", "-id", wid, "WM_WINDOW_ROLE"], capture_output=True, text=True).stdout
        if f'= "{role}"' in prop:
            return wid
    return None


def viewable(wid):
    info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    return "IsViewable" in info


ours = []
for run in range(RUNS + 1):
    if run > 0:
        # The popup of the last shot closes first; then home opens again as from the launcher.
        tray = window_with_role("tray")
        if tray and viewable(tray):
            # Home is hidden now, so the only Close button showing is the popup's.
            cx, cy = wait_for(lambda: centre("Close"), step=0.1)
            subprocess.run(["xdotool", "mousemove", "--sync", cx, cy, "click", "1"], check=True)
            wait_for(lambda: not viewable(tray), step=0.05)
        subprocess.run([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    x, y = wait_for(lambda: centre("Take Screenshot"), step=0.1)
    subprocess.run(["xdotool", "mousemove", "--sync", x, y], check=True)
    before = shots()
    start = time.monotonic()
    subprocess.run(["xdotool", "click", "1"], check=True)
    new = wait_for(lambda: shots() - before)
    elapsed = (time.monotonic() - start) * 1000
    if folder is None:
        folder = os.path.dirname(next(iter(new)))
    else:
        ours.append(elapsed)

reference = []
for _ in range(RUNS):
    start = time.monotonic()
    subprocess.run(["scrot", "-o", os.path.join(work, "scrot.png")], check=True)
    reference.append((time.monotonic() - start) * 1000)

a, b = statistics.median(ours), statistics.median(reference)
print(f"home click to PNG on disk: {a:.0f} ms vs scrot {b:.0f} ms (medians of {RUNS}): ratio {a / b:.2f}")
PY
