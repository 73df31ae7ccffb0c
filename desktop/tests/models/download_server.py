#!/usr/bin/python3
"""A stand-in product server on 127.0.0.1 for model and wallpaper downloads.

Argument: the folder it works in. It writes its port to <folder>/port and serves
<folder>/files/<name> at /api/desktop/models/<name> and /api/desktop/wallpapers/<name>. A file
<folder>/slow makes every answer trickle (4 KiB every 100 ms) so a test can stop it midway; removed, an
answer already trickling goes on at full speed, so a test that has seen the download midway need not
sit out the rest of it. Every
request is one JSON line in <folder>/requests; a connection the client closed adds {"closed": path}.
"""
import json
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]
PREFIXES = ("/api/desktop/models/", "/api/desktop/wallpapers/")


def record(entry):
    with open(os.path.join(folder, "requests"), "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        record({"path": self.path, "acceptEncoding": self.headers.get("Accept-Encoding")})
        name = next((self.path[len(p):] for p in PREFIXES if self.path.startswith(p)), None)
        path = os.path.join(folder, "files", name) if name and "/" not in name else None
        if not path or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as file:
            body = file.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        slow = os.path.join(folder, "slow")
        try:
            at = 0
            while at < len(body):
                trickle = os.path.exists(slow)
                step = 4096 if trickle else len(body) - at
                self.wfile.write(body[at:at + step])
                self.wfile.flush()
                at += step
                if trickle:
                    time.sleep(0.1)
        except (BrokenPipeError, ConnectionResetError):
            record({"closed": self.path})


class Server(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that stopped a download midway is expected here


server = Server(("127.0.0.1", 0), Handler)
with open(os.path.join(folder, "port.tmp"), "w", encoding="utf-8") as out:
    out.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
