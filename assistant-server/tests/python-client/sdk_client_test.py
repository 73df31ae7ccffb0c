"""Drives vestrolux-mcp with the official MCP Python SDK's stdio client, as an assistant does.

  sdk_client_test.py <vestrolux-mcp> --host <vx-bridge-host>
      The server and the test host laid side by side in a private install folder, the host's stand-in
      worker answering and the person allowing the assistant: initialize, the tool list, a screenshot
      with its preview, and failing calls.
  sdk_client_test.py <vestrolux-mcp> --running
      The server where it is, against the program already running beside it (an installed copy, say)
      that allows this assistant: the same, with the screenshot's file checked.
  sdk_client_test.py <vestrolux-mcp> --alone
      No program at all (a build of only what `make run` builds): initialize, the tool list and an
      unknown tool's refusal, none of which reaches the program.
"""

import asyncio
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from mcp import ClientSession, StdioServerParameters
from mcp.client.stdio import stdio_client
from mcp.shared.exceptions import MCPError

CLIENT = "vx-python-sdk"
TOOL_COUNT = 41


def check(condition, what, detail=""):
    if not condition:
        raise AssertionError(f"{what}: {detail}" if detail else what)
    print(f"ok   {what}")


def texts(result):
    return " ".join(getattr(item, "text", "") or "" for item in result.content)


def images(result):
    return [item for item in result.content if item.type == "image"]


def pipe_name(install):
    """The pipe's name as both programs derive it: FNV-1a of the lower-cased install folder."""
    value = 0xCBF29CE484222325
    for byte in str(install).lower().encode():
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return f"vestrolux-{value:016x}-{os.getuid()}"


def wait_until(condition, what, limit_s=60):
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


async def drive(server, env, mode):
    parameters = StdioServerParameters(command=str(server), args=[], env=env)
    async with stdio_client(parameters) as (read, write):
        async with ClientSession(read, write, client_info={"name": CLIENT, "version": "1.0.0"}) as session:
            started = await session.initialize()
            check(started.server_info.name == "vestrolux", "initialize names the server", started.server_info)
            check("this PC" in (started.instructions or ""), "with its instructions")

            listed = await session.list_tools()
            names = [tool.name for tool in listed.tools]
            check(len(names) == TOOL_COUNT, f"the tool list has the {TOOL_COUNT} tools", names)
            check("capture_screenshot" in names and "vestrolux_status" in names, "capture_screenshot among them")

            try:
                await session.call_tool("no_such_tool", {})
                check(False, "an unknown tool is refused")
            except MCPError as refused:
                check(refused.error.code == -32602, "an unknown tool is refused as invalid params", refused.error)
            if mode == "alone":
                return

            shape = {"target": "screen", "attach_preview": True}  # as the host's stand-in worker reads it
            if mode == "running":
                # The real program takes a display by its id, as list_targets gives it.
                listed = await session.call_tool("list_targets", {})
                displays = (listed.structured_content or {}).get("displays") or [{}]
                check(not listed.is_error and displays[0].get("id"), "list_targets lists a display", texts(listed))
                shape = {"target": {"kind": "display", "id": displays[0]["id"]}}
            shot = await session.call_tool("capture_screenshot", shape)
            check(not shot.is_error, "capture_screenshot answers", texts(shot))
            previews = images(shot)
            check(len(previews) == 1 and previews[0].mime_type == "image/jpeg", "with one JPEG preview", shot.content)
            if mode == "running":
                files = (shot.structured_content or {}).get("files") or [{}]
                path = files[0].get("path", "")
                check(os.path.isfile(path), "the screenshot's file is written", shot.structured_content)
                size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True).stdout
                check(size == f"{files[0].get('width')} {files[0].get('height')}", "the PNG has the size answered", size)

            # A call the program refuses comes back as a tool error, and the session goes on.
            if mode == "host":
                refused = await session.call_tool("vestrolux_status", {"attach_preview": True})
                check(refused.is_error and "refused an unexpected assistant reply" in texts(refused),
                      "a reply the worker should not give is refused", texts(refused))
            else:
                refused = await session.call_tool("describe_recording", {"id": "rec-that-never-was"})
                check(refused.is_error and texts(refused), "an unknown recording is a tool error", texts(refused))
            await session.send_ping()
            check(True, "the session answers a ping after the failures")


def with_host(server, host):
    folder = pathlib.Path(tempfile.mkdtemp(prefix="vx-python-sdk-"))
    install = folder / "install"
    install.mkdir()
    shutil.copy(server, install / "vestrolux-mcp")
    shutil.copy(host, install / "vestrolux")
    env = dict(os.environ, HOME=str(folder / "home"), XDG_DATA_HOME=str(folder / "data"),
               XDG_CACHE_HOME=str(folder / "cache"))
    store = folder / "data" / "com.vestrolux.desktop" / "store"
    store.mkdir(parents=True)
    (store / "index.json").write_text(json.dumps({"inline": {"vestrolux_ai_enabled": True}, "spilled": {}}))
    socket = f"{pipe_name(install)}.pipe"
    folders = [pathlib.Path(f"/run/user/{os.getuid()}/vestrolux"), pathlib.Path(f"/tmp/vestrolux-{os.getuid()}")]
    program = subprocess.Popen([install / "vestrolux"], env=dict(env, VX_TEST_CONSENT="allow"))
    try:
        wait_until(lambda: any((f / socket).exists() for f in folders), "the host's pipe")
        asyncio.run(drive(install / "vestrolux-mcp", env, "host"))
    finally:
        program.send_signal(signal.SIGTERM)
        code = program.wait(timeout=60)
        shutil.rmtree(folder, ignore_errors=True)
    check(code == 0, "the host ends with 0 on SIGTERM", code)


def main():
    server, mode = sys.argv[1], sys.argv[2]
    if mode == "--host":
        with_host(server, sys.argv[3])
    elif mode in ("--running", "--alone"):
        asyncio.run(drive(server, dict(os.environ), mode[2:]))
    else:
        sys.exit(__doc__)
    print(f"python sdk client ({mode[2:]}): all checks passed")


if __name__ == "__main__":
    main()
