#!/usr/bin/env python3
"""The assistant bridge in the real program, from outside: a raw socket client against the program's
own pipe, a stand-in `agent` page that holds jobs, and a control FIFO that runs commands as a window.

Usage: assistant_live.py <host> <identity.json>; run under with_display.sh and dbus-run-session."""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

host_binary, identity_file = sys.argv[1], sys.argv[2]
version = json.load(open(identity_file))["version"]
home = tempfile.mkdtemp(prefix="vx-assistant-live-")
env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
           XDG_CONFIG_HOME=f"{home}/config")
log_file = f"{home}/cache/com.vestrolux.desktop/logs/vestrolux.log"
failures = []


def check(name, ok, detail=""):
    print(f"{'ok  ' if ok else 'FAIL'} {name}" + ("" if ok else f": {detail}"), flush=True)
    if not ok:
        failures.append(name)


def wait_for(condition, limit=60.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return None


# The pipe's name hashes the program's folder, so a folder of the test's own keeps this run's pipe apart.
install = f"{home}/install"
os.makedirs(install)
shutil.copy(host_binary, f"{install}/vestrolux")
control = f"{home}/control"
os.mkfifo(control)
env["VX_TEST_CONTROL"] = control
output = open(f"{home}/program.out", "w")
program = subprocess.Popen([f"{install}/vestrolux", "--background"], env=env, stdout=output, stderr=output)
control_writer = None
answers_read = 0


def control_lines():
    try:
        return open(control + ".out").read().splitlines()
    except FileNotFoundError:
        return []


def run_command(label, command, args):
    """Runs a command as the window `label` and answers its JSON answer."""
    global control_writer, answers_read
    if control_writer is None:
        control_writer = open(control, "w")
    control_writer.write(f"{label} {command} {json.dumps(args)}\n")
    control_writer.flush()
    lines = wait_for(lambda: (lambda got: got if len(got) > answers_read else None)(
        [line for line in control_lines() if not line.startswith("socket ")]), 30)
    if not lines:
        return {"no answer": True}
    line = lines[answers_read]
    answers_read += 1
    name, _, answer = line.partition(" ")
    assert name == command, line
    return json.loads(answer)


class Raw:
    def __init__(self, path, hello=None):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""
        if hello is not None:
            self.send(hello)

    def send(self, text):
        # A peer that closes at once (a refused connection) may do so before the bytes go out.
        try:
            self.sock.sendall(text.encode() if isinstance(text, str) else text)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def line(self, limit=15.0):
        """One line with its line feed; what came before the end ('' for none); None when time ran out."""
        deadline = time.monotonic() + limit
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return None
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                rest, self.buffer = self.buffer, b""
                return rest.decode()
            self.buffer += chunk
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line.decode() + "\n"

    def rest(self, limit=15.0, whole=120.0):
        """Every line until the peer closes, each within `limit` and all within `whole`: a peer that
        keeps sending (keep-alives) and never closes would otherwise hold the test until ctest's limit."""
        lines, deadline = [], time.monotonic() + max(limit, whole)
        while True:
            line = self.line(max(0.0, min(limit, deadline - time.monotonic())))
            if not line:
                return lines + ([] if line == "" else ["<timeout>"])
            lines.append(line)

    def close(self):
        self.sock.close()


def hello(client, session=None, watch=False):
    body = {"client": client}
    if session:
        body["session"] = session
    text = json.dumps({"v": 3, "hello": body}, separators=(",", ":"))
    if watch:
        text = text[:-1] + ',"watch":true}'
    return text + "\n"


def request(job_id, tool, args=None):
    return json.dumps({"id": job_id, "tool": tool, "args": {} if args is None else args}, separators=(",", ":")) + "\n"


accepted = f'{{"v":3,"ok":true,"app":"{version}"}}\n'


def refused(code, message=""):
    return f'{{"v":3,"ok":false,"app":"{version}","error":{{"code":"{code}","message":"{message}"}}}}\n'


def error_reply(job_id, code, message=""):
    return f'{{"error":{{"code":"{code}","message":"{message}"}},"id":"{job_id}"}}\n'


keep_alive = '{{"id":"{}","progress":"Waiting for Vestrolux"}}\n'


def in_log(text):
    try:
        return text in open(log_file, errors="replace").read()
    except FileNotFoundError:
        return False


try:
    socket_line = wait_for(lambda: next((l for l in control_lines() if l.startswith("socket ")), None))
    if not socket_line:
        raise SystemExit("FAIL: the host never reported its assistant socket")
    pipe = socket_line.split(" ", 1)[1]
    marker = pipe[: -len(".pipe")] + "-off.pipe"

    # Off: only the marker listens, and it closes every connection without a byte.
    check("off: marker listens", wait_for(lambda: os.path.exists(marker), 10) is not None)
    check("off: no main socket", not os.path.exists(pipe))
    if os.path.exists(marker):
        check("off: marker closes at once", Raw(marker).rest() == [])

    check("switch on", run_command("settings", "ai_set_enabled", {"enabled": True}) is None)
    check("on: main socket", os.path.exists(pipe))
    check("on: marker gone", wait_for(lambda: not os.path.exists(marker), 10) is not None)

    # Hello rows on the real program.
    for line, expected in [(hello("vx-raw"), accepted),
                           ('{"v":2,"hello":{"client":"vx-raw"}}\n',
                            refused("failed", "Vestrolux was updated. Restart your assistant's connection to Vestrolux.")),
                           ("not json\n", refused("invalid", "Invalid assistant request.")),
                           (hello("vx-raw", "a_b"), refused("invalid", "Invalid assistant session."))]:
        check(f"hello {line.strip()[:50]}", Raw(pipe, line).line() == expected, line)

    # Another user's connection is closed without a byte.
    if os.getuid() == 0 and shutil.which("setpriv"):
        probe = ("import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\nprint('connected',flush=True)\n"
                 "try:\n s.sendall(sys.argv[2].encode())\n s.settimeout(15)\n got=s.recv(4096)\n"
                 "except ConnectionError:\n got=b''\nprint(repr(got))\n")
        other = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                "--inh-caps=+dac_override", "--ambient-caps=+dac_override",
                                sys.executable, "-c", probe, pipe, hello("vx-other")],
                               capture_output=True, text=True, timeout=30)
        if other.returncode == 0 or "connected" in other.stdout:
            check("another user gets no byte", other.stdout == "connected\nb''\n", other.stdout + other.stderr)
        else:
            print(f"skip: another user: cannot act as nobody here ({other.stderr.strip()[:200]})")
    else:
        print("skip: another user: the test runs as an unprivileged user and cannot act as a second one")

    # Sixteen live connections; the seventeenth is closed without a byte.
    watches = [Raw(pipe, hello("vx-watch", f"w{i}", watch=True)) for i in range(16)]
    check("sixteen watches accepted", all(w.line() == accepted for w in watches))
    check("the seventeenth is closed without a byte", Raw(pipe, hello("vx-watch", "w16", watch=True)).rest() == [])

    # Disconnecting the assistant ends its watches; its sessions are refused for the rest of the run.
    listed = run_command("settings", "ai_connections", {})
    check("the watches are listed once", isinstance(listed, list) and len(listed) == 1, listed)
    if isinstance(listed, list) and listed:
        check("disconnect", run_command("settings", "ai_disconnect_client", {"id": listed[0]["id"]}) is None)
        check("every watch ends", all(w.rest() == [] for w in watches))
        check("a refused session's hello gets consent",
              Raw(pipe, hello("vx-watch", "w3")).line() == refused("consent"))
        check("a new session is accepted", Raw(pipe, hello("vx-watch", "fresh")).line() == accepted)
        check("nothing is listed after the disconnect",
              wait_for(lambda: run_command("settings", "ai_connections", {}) == [], 10) is not None)
        check("outside settings it is refused",
              run_command("home", "ai_disconnect_client", {"id": listed[0]["id"]}).get("failure", {}).get("kind")
              == "invalid")
    for w in watches:
        w.close()

    # Requests the program answers itself, without the worker.
    for line, expected in [(request("r1", "no_such_tool"),
                            error_reply("r1", "invalid", "Unknown tool or invalid arguments.")),
                           (request("r2", "list_targets", []),
                            error_reply("r2", "invalid", "Unknown tool or invalid arguments.")),
                           (request("p1", "pointer_hint", {"x": 1, "y": 2, "kind": "move"}),
                            error_reply("p1", "consent"))]:
        check(f"request {line.strip()[:60]}", Raw(pipe, hello("vx-raw") + line).rest() == [accepted, expected], line)

    # The stand-in answers `list_targets` without asking the person: the bridge must not pass that on.
    unasked = Raw(pipe, hello("vx-raw") + request("c1", "list_targets"))
    check("hello for a job", unasked.line() == accepted)
    # Keep-alives come while the worker is slow to claim the job, as on a busy machine; they are not answers.
    answers = [line for line in unasked.rest(60) if line != keep_alive.format("c1")]
    check("an answer without consent ends with consent", answers == [error_reply("c1", "consent")], answers)

    # One job in flight and seven queued, all held by the stand-in: eight held, the ninth is busy.
    started = time.monotonic()
    held = [Raw(pipe, hello("vx-raw") + request("k0", "vestrolux_status"))]
    check("the first held job is accepted", held[0].line() == accepted)
    check("the stand-in claims it", wait_for(lambda: in_log("LIVE agent-claimed vestrolux_status"), 30) is not None)
    for i in range(1, 8):
        held.append(Raw(pipe, hello("vx-raw") + request(f"k{i}", "vestrolux_status")))
        check(f"held job k{i} accepted", held[-1].line() == accepted)
    ninth = Raw(pipe, hello("vx-raw") + request("k8", "vestrolux_status"))
    check("ninth: hello accepted", ninth.line() == accepted)
    check("ninth job is busy",
          ninth.rest() == [error_reply("k8", "busy", "Vestrolux's assistant queue is full. Try again shortly.")])

    # A client that never sends its hello is refused once the line time is up.
    silent = Raw(pipe)

    # While it waits, the job in flight hears a keep-alive after 10 and after 20 seconds.
    first = held[0].line(30)
    first_at = time.monotonic() - started
    second = held[0].line(30)
    second_at = time.monotonic() - started
    check("first keep-alive", first == keep_alive.format("k0") and first_at >= 9.5, (first, first_at))
    check("second keep-alive", second == keep_alive.format("k0") and second_at >= 19.5, (second, second_at))

    check("a silent client is refused", silent.rest() == [refused("invalid", "Could not read the assistant request.")])

    # Quitting answers every held job `off` (or, when the disconnect wins, the pipe just ends).
    program.send_signal(signal.SIGTERM)
    check("exit code 0", program.wait(60) == 0, program.returncode)
    offs = 0
    for i, conn in enumerate(held):
        answers = [line for line in conn.rest() if line != keep_alive.format(f"k{i}")]
        check(f"k{i} answered off", answers in ([error_reply(f"k{i}", "off")], []), answers)
        offs += answers == [error_reply(f"k{i}", "off")]
    print(f"{offs} of {len(held)} held jobs heard `off` before the pipe closed")
    check("socket removed", not os.path.exists(pipe))
    check("marker removed", not os.path.exists(marker))
finally:
    if program.poll() is None:
        program.kill()
        program.wait()
    if failures:
        print("--- program output")
        print(open(f"{home}/program.out").read())
        print("--- log")
        print(open(log_file, errors="replace").read() if os.path.exists(log_file) else "(no log)")
    shutil.rmtree(home, ignore_errors=True)
sys.exit(1 if failures else 0)
