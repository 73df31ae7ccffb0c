#!/usr/bin/env bash
# The web process's CPU seconds while a 20 s camera track of WebKit's mock camera is recorded at 720p
# (WebCodecs H.264 and the MP4 muxer in the page), against
# `ffmpeg -f lavfi -i testsrc2=size=1280x720:rate=30 -t 20 -c:v libx264 -preset veryfast -b:v 3500k`
# in the same run. Goal: a ratio of at most 1.3. Two tracks: the bubble's beside a screen take (the
# camera asked for 30 pictures a second; the screen is recorded by the program's own process) and the
# camera-only window's take (60 asked). Also shown: the web process's CPU for 20 s of the live picture
# alone before the take (what the track adds is the difference) and the pictures a second written. The
# web process draws every page, so the same screen take without the camera is measured first: what the
# bubble's take costs beyond it is the camera's own part (the recording's outline and panel are not).
# Runs on its own display and session bus when none is set.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/live_studio.sh"
own_display "$0" "$@"
host=$build/desktop/tests/live/vx-live-host
seconds=${CAMERA_BENCH_SECONDS:-20}
work=$(mktemp -d)
export PULSE_SERVER=unix:$work/no-sound-server VX_LIVE_PRODUCT_PAGES=1
cleanup() {
  if [[ -n ${pid:-} ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/time -f '%U %S' -o "$work/ffmpeg.time" ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 \
  -t "$seconds" -c:v libx264 -preset veryfast -b:v 3500k "$work/reference.mp4"
reference=$(awk '{print $1 + $2}' "$work/ffmpeg.time")

# track <screen|bubble|window>: one program with its own folders, one take, one line.
track() {
  local kind=$1 prefs
  export HOME=$work/$kind XDG_DATA_HOME=$work/$kind/data XDG_CACHE_HOME=$work/$kind/cache XDG_CONFIG_HOME=$work/$kind/config
  local store=$XDG_DATA_HOME/com.vestrolux.desktop/store/index.json
  mkdir -p "$(dirname "$store")"
  if [[ $kind == screen ]]; then
    prefs='{"camera":{"on":false},"microphone":{"on":false},"kind":"recording","mode":"display","cameraQuality":"hd"}'
    unset VX_LIVE_CAMERA_WINDOW
  elif [[ $kind == bubble ]]; then
    prefs='{"camera":{"on":true},"microphone":{"on":false},"kind":"recording","mode":"display","cameraQuality":"hd"}'
    unset VX_LIVE_CAMERA_WINDOW
  else
    prefs='{"camera":{"on":false},"microphone":{"on":false},"kind":"recording","mode":"camera","cameraQuality":"hd"}'
    export VX_LIVE_CAMERA_WINDOW=1
  fi
  echo "{\"inline\":{\"vestrolux_capture_prefs\":$prefs},\"spilled\":{}}" >"$store"
  "$host" >"$work/$kind.out" 2>&1 &
  pid=$!
  # A take that never comes leaves the program's own account of it.
  trap 'tail -n 40 "$XDG_CACHE_HOME/com.vestrolux.desktop/logs/vestrolux.log" >&2' ERR
  python3 - "$kind" "$pid" "$here/../desktop/tests/live/atspi.py" "$store" "$seconds" "$reference" "$work/screen.cpu" <<'PY'
import json
import os
import subprocess
import sys
import time

kind, pid, atspi, store, seconds, reference = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], float(sys.argv[5]), float(sys.argv[6])
screen_file = sys.argv[7]
TICK = os.sysconf("SC_CLK_TCK")


def wait_for(check, what, limit=120.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.1)
    raise SystemExit(f"camera_track {kind}: gave up waiting for {what}")


def atspi_call(*args):
    answer = subprocess.run(["/usr/bin/python3", atspi, *args], capture_output=True, text=True, timeout=30)
    return answer.stdout.strip() if answer.returncode == 0 else None


def click(name):
    point = wait_for(lambda: atspi_call("center", "push button", name), f"the {name} button")
    x, y = point.split()
    subprocess.run(["xdotool", "mousemove", "--sync", x, y, "click", "1"], check=True)


def web_processes():
    """The program's web processes, at any depth below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as comm:
                name = comm.read().strip()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append((int(entry), name))
    found, todo = [], [pid]
    while todo:
        for child, name in children.get(todo.pop(), []):
            todo.append(child)
            if name.startswith("WebKitWebProces"):
                found.append(child)
    return found


def web_cpu():
    total = 0
    for process in web_processes():
        try:
            with open(f"/proc/{process}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])
    return total / TICK


def recordings():
    try:
        with open(store) as f:
            return json.load(f).get("inline", {}).get("vestrolux_recordings", [])
    except (OSError, ValueError):
        return []


def enabled(name):
    states = atspi_call("states", "push button", name)
    return states is not None and "enabled" in states.split()


if kind == "screen":
    wait_for(lambda: atspi_call("center", "push button", "Start Recording"), "home")
    time.sleep(2)
    click("Start Recording")
    wait_for(lambda: atspi_call("center", "push button", "Stop"), "the take to start")
    # As long as the bubble's track takes to start after the take does.
    time.sleep(1)
    start = web_cpu()
    time.sleep(seconds)
    screen = web_cpu() - start
    click("Stop")
    with open(screen_file, "w") as out:
        out.write(f"{screen}")
    print(f"screen take without the camera: web process {screen:.2f} CPU s over {seconds:.0f} s of take")
    sys.exit(0)

# The live picture: the bubble offers "Turn off" and the camera window "Record" once the camera is open.
wait_for(lambda: enabled("Turn off" if kind == "bubble" else "Record"), "the camera's live picture")
time.sleep(2)
start = web_cpu()
time.sleep(seconds)
preview = web_cpu() - start

if kind == "bubble":
    click("Start Recording")
    # The countdown, then the bubble trades its "Turn off" for the recording badge: its track runs.
    wait_for(lambda: atspi_call("center", "push button", "Stop"), "the take to start")
    wait_for(lambda: atspi_call("center", "push button", "Turn off") is None, "the bubble's track to start")
else:
    click("Record")
    wait_for(lambda: atspi_call("waittext", r"[0-9]+:[0-9]+ Recording", "1"), "the take to start")
start = web_cpu()
time.sleep(seconds)
take = web_cpu() - start
click("Stop")
if kind == "bubble":
    record = wait_for(lambda: next((r for r in recordings() if r.get("hasWebcam")), None), "the take's record")
    name = f"{record['id']}.cam.mp4"
else:
    record = wait_for(lambda: next((r for r in recordings() if r.get("source") == "camera"), None), "the take's record")
    name = f"{record['id']}.mp4"
media = os.path.join(os.path.dirname(os.path.dirname(store)), "media", name)
probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=width,height,nb_read_frames:format=duration", "-of", "json", media],
                       capture_output=True, text=True, check=True)
info = json.loads(probe.stdout)
stream = info["streams"][0]
rate = int(stream["nb_read_frames"]) / float(info["format"]["duration"])
ratio = take / reference if reference > 0 else 0
where = "bubble beside a screen take" if kind == "bubble" else "camera-only window"
print(f"camera track, {where}: {stream['width']}x{stream['height']} at {rate:.1f} pictures a second; web process "
      f"{take:.2f} CPU s over {seconds:.0f} s of take (the live picture alone {preview:.2f}, so the track adds "
      f"{take - preview:.2f}); ffmpeg testsrc2 720p30 libx264 veryfast {reference:.2f}; ratio {ratio:.2f} "
      f"(goal at most 1.3: {'met' if ratio <= 1.3 else 'MISSED'})")
if kind == "bubble" and os.path.exists(screen_file):
    with open(screen_file) as saved:
        screen = float(saved.read())
    own = (take - screen) / reference if reference > 0 else 0
    print(f"camera track, the bubble's own part: {take - screen:.2f} CPU s beyond the same take without the camera "
          f"({screen:.2f}); ratio {own:.2f} (goal at most 1.3: {'met' if own <= 1.3 else 'MISSED'})")
PY
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  pid=
}

track screen
track bubble
track window
