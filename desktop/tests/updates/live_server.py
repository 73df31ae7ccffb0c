#!/usr/bin/python3
"""A stand-in product server on 127.0.0.1 for the live update and usage tests.

Arguments: the folder it works in. It writes its port to <folder>/port, serves the update answer in
<folder>/answer.json at the check path and the artifact at /artifact.tar.gz, answers the usage
events' preflight for the app origin, and records every request as one JSON line in <folder>/requests.
The status usage POSTs get is read from <folder>/events-status (200 when absent).
"""
import json
import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]
CHECK_PATH = "/api/desktop/update/linux/x86_64/0.4.0"
EVENTS_PATH = "/api/analytics/events"
APP_ORIGIN = "vestrolux://localhost"


def record(entry):
    with open(os.path.join(folder, "requests"), "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")


def read(name, default=None):
    try:
        with open(os.path.join(folder, name), "rb") as file:
            return file.read()
    except FileNotFoundError:
        return default


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def cors(self):
        if self.headers.get("Origin") != APP_ORIGIN:
            return []
        return [("Access-Control-Allow-Origin", APP_ORIGIN)]

    def do_GET(self):
        record({"method": "GET", "path": self.path, "install": self.headers.get("X-Vestrolux-Install")})
        if self.path == CHECK_PATH:
            return self.answer(200, read("answer.json", b"{}"), [("Content-Type", "application/json")])
        if self.path == "/artifact.tar.gz":
            return self.answer(200, read("artifact.tar.gz", b""), [("Content-Type", "application/gzip")])
        self.answer(404)

    def do_OPTIONS(self):
        record({"method": "OPTIONS", "path": self.path, "origin": self.headers.get("Origin")})
        headers = self.cors()
        if headers:
            headers += [("Access-Control-Allow-Methods", "POST"), ("Access-Control-Allow-Headers", "content-type")]
        self.answer(204, b"", headers)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        status = int((read("events-status", b"200") or b"200").strip())
        record({"method": "POST", "path": self.path, "origin": self.headers.get("Origin"), "body": body,
                "status": status})
        self.answer(status if self.path == EVENTS_PATH else 404, b"", self.cors())


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(os.path.join(folder, "port.tmp"), "w") as out:
    out.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
