#!/usr/bin/env python3
"""Local update and statistics server for tests, benchmarks and the demo.

Serves a release tree (as written by the publish tool) over plain HTTP on the
loopback interface only, answers the two statistics routes, records every request
and lets a test inject faults. Python 3 standard library only.

Usage:
  update_server.py --tree DIR [--base /pellmora-desktop] [--port 0]
                   [--port-file FILE] [--log FILE]
                   [--statistics scripted|real] [--store DIR]
                   [--certificate FILE --key FILE]

Start-up: binds 127.0.0.1 (port 0 = any free port), then writes the chosen port
to --port-file (written whole, then renamed into place) and prints "PORT <n>" on
standard output. Both appear only once the server accepts connections. With
--certificate and --key (PEM files) it speaks HTTPS instead of HTTP, control routes
included.

Files: GET <base>/<path> serves <tree>/<path>, e.g. <base>/current/windows-x64.json,
<base>/current/launcher-windows-x64.json, <base>/objects/<sha256>. A request
outside <base>, or one that leaves the tree, gets 404. "Range: bytes=N-" (or
"bytes=N-M") gets 206 with "Content-Range: bytes N-last/size", or 416 with
"Content-Range: bytes */size" when N is at or past the end. Every answer carries
"Connection: close".

Statistics: POST <base>/telemetry/<name>. The answer is, in this order: the next
scripted reply queued for that route; else the route's default reply; else, in
"scripted" mode, {"needDetails": false} for /telemetry/profile, {"accepted": true}
for /telemetry/event and {} for other routes; in "real" mode:
  /telemetry/profile {"hash": h}       -> {"needDetails": true} until a profile
                                          for h is stored, then false
  /telemetry/profile {"hash", "profile"} -> stores <store>/profiles/<h>.json, {}
  /telemetry/event   an object with a 64-hex "id" and a string "profileHash"
                     -> stores <store>/events/<id>.json, {"accepted": true};
                     anything else {"accepted": false}

Log: one JSON object per request, one per line, written and flushed before the
answer is sent: {"method", "path" (raw request target), "route" (the path below
<base>, no query), "headers" (names in lower case), "body" (UTF-8 text, invalid
bytes replaced)}. Control requests are not logged.

Control routes on the same port (outside <base>, JSON bodies):
  GET  /_control/ping                       -> {"ok": true}
  POST /_control/fault   {"route", "fault"}  sets (or, with "fault": null, clears)
                                             the fault of one route
  POST /_control/reply   {"route", "status", "body"} queues one reply (body text)
  POST /_control/default {"route", "status", "body"} sets the route's default
                                             reply ("body": null clears it)
  POST /_control/reset                       clears faults, replies, defaults, stats
  GET  /_control/stats   -> {"requests": n, "bodyBytes": n}: requests served and
                            body bytes written to sockets since the last reset

A fault is an object; all keys are optional and combine:
  "status": n         answer n. For 200 or 206 the content is still served (206
                      to a request without Range covers the whole content; 200 to
                      a range request sends it whole); any other status sends
                      "body" (default empty) and "headers".
  "headers": {...}    extra answer headers (e.g. {"Location": "/elsewhere"})
  "ignoreRange": true answer a range request with 200 and the whole content
  "contentRange": s   send s as Content-Range instead of the right value
  "noContentRange": true  leave Content-Range out of a 206
  "body": s           serve the text s instead of the file
  "bodySize": n       serve n bytes of "fill" (default "a") instead of the file
  "corrupt": true     serve the file with its last byte changed
  "truncate": n       send only the first n bytes of the answer's body, with a
                      matching Content-Length (a short but complete body)
  "cutAfter": n       announce the whole body but close the connection after n
                      body bytes
  "stall": seconds    wait that long before the status line, or, with
  "stallAfter": n     after n body bytes, then go on
  "times": n          the fault applies to the next n requests of the route only
"""

import argparse
import http.server
import json
import os
import re
import socket
import ssl
import threading
import time
import urllib.parse

HEX64 = re.compile(r"[0-9a-f]{64}")
RANGE = re.compile(r"bytes=([0-9]+)-([0-9]*)")
BLOCK = 1 << 20


class State:
    def __init__(self, args):
        self.tree = os.path.realpath(args.tree)
        self.base = args.base.rstrip("/")
        self.mode = args.statistics
        self.store = args.store
        self.lock = threading.Lock()
        self.log = open(args.log, "a", encoding="utf-8") if args.log else None
        self.reset()

    def reset(self):
        self.faults = {}
        self.replies = {}
        self.defaults = {}
        self.requests = 0
        self.body_bytes = 0

    def take_fault(self, route):
        with self.lock:
            fault = self.faults.get(route)
            if fault is None:
                return {}
            if "times" in fault:
                fault["times"] -= 1
                if fault["times"] <= 0:
                    del self.faults[route]
            return dict(fault)

    def record(self, entry):
        with self.lock:
            self.requests += 1
            if self.log:
                self.log.write(json.dumps(entry, ensure_ascii=False) + "\n")
                self.log.flush()

    def count_sent(self, n):
        with self.lock:
            self.body_bytes += n


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "PellmoraTestServer/1"
    sys_version = ""

    def log_message(self, format, *args):
        pass

    def version_string(self):
        return self.server_version

    @property
    def state(self):
        return self.server.state

    # Request plumbing

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def route(self):
        path = urllib.parse.urlsplit(self.path).path
        base = self.state.base
        if base:
            if path != base and not path.startswith(base + "/"):
                return None
            path = path[len(base):]
        return path or "/"

    def log_request_entry(self, route, body):
        self.state.record({
            "method": self.command,
            "path": self.path,
            "route": route,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body.decode("utf-8", errors="replace"),
        })

    def send_head(self, status, headers):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def write(self, data):
        try:
            self.wfile.write(data)
            self.state.count_sent(len(data))
            return True
        except (BrokenPipeError, ConnectionResetError):
            return False

    def send_body(self, data, fault):
        """Sends `data` after the head, applying the body faults."""
        stall_after = fault.get("stallAfter")
        cut = fault.get("cutAfter")
        if stall_after is not None:
            if not self.write(data[:stall_after]):
                return
            time.sleep(float(fault.get("stall", 0)))
            data = data[stall_after:]
            if cut is not None:
                cut = max(0, cut - stall_after)
        if cut is not None:
            self.write(data[:cut])
            self.close_now()
            return
        self.write(data)

    def close_now(self):
        try:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def answer(self, status, body, fault, headers=()):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        if "truncate" in fault:
            data = data[:fault["truncate"]]
        head = list(headers) + list(fault.get("headers", {}).items())
        head.append(("Content-Length", str(len(data))))
        self.send_head(status, head)
        self.send_body(data, fault)

    def stall_first(self, fault):
        if "stall" in fault and "stallAfter" not in fault:
            time.sleep(float(fault["stall"]))

    # Control

    def control(self):
        state = self.state
        name = urllib.parse.urlsplit(self.path).path[len("/_control/"):]
        body = self.read_body()
        request = json.loads(body) if body else {}
        reply = {"ok": True}
        with state.lock:
            if name == "ping":
                pass
            elif name == "fault":
                if request.get("fault") is None:
                    state.faults.pop(request["route"], None)
                else:
                    state.faults[request["route"]] = dict(request["fault"])
            elif name == "reply":
                state.replies.setdefault(request["route"], []).append(
                    (int(request.get("status", 200)), request.get("body", "")))
            elif name == "default":
                if request.get("body") is None:
                    state.defaults.pop(request["route"], None)
                else:
                    state.defaults[request["route"]] = (
                        int(request.get("status", 200)), request["body"])
            elif name == "reset":
                state.reset()
            elif name == "stats":
                reply = {"requests": state.requests, "bodyBytes": state.body_bytes}
            else:
                reply = None
        if reply is None:
            data = b"{}"
            self.send_head(404, [("Content-Length", str(len(data)))])
        else:
            data = json.dumps(reply).encode()
            self.send_head(200, [("Content-Type", "application/json"),
                                 ("Content-Length", str(len(data)))])
        self.wfile.write(data)

    # Files

    def do_GET(self):
        if self.path.startswith("/_control/"):
            return self.control()
        route = self.route()
        self.log_request_entry(route, self.read_body())
        if route is None:
            return self.answer(404, "", {})
        fault = self.state.take_fault(route)
        self.stall_first(fault)
        status = fault.get("status")
        if status is not None and status not in (200, 206):
            return self.answer(status, fault.get("body", ""), fault)
        content, file, size = self.content(route, fault)
        if content is None and file is None:
            return self.answer(404, "", fault)

        start, end = 0, size - 1
        partial = False
        match = RANGE.fullmatch(self.headers.get("Range", ""))
        if match and not fault.get("ignoreRange") and status != 200:
            start = int(match.group(1))
            if match.group(2):
                end = min(end, int(match.group(2)))
            if start >= size or start > end:
                return self.answer(416, "", fault, [("Content-Range", "bytes */%d" % size)])
            partial = True
        if status == 206:
            partial = True
        headers = [("Content-Type", "application/octet-stream")]
        if partial:
            if "contentRange" in fault:
                headers.append(("Content-Range", fault["contentRange"]))
            elif not fault.get("noContentRange"):
                headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end, size)))
        count = max(0, end - start + 1)
        if content is None and not any(k in fault for k in ("truncate", "cutAfter", "stallAfter")):
            headers.append(("Content-Length", str(count)))
            headers += list(fault.get("headers", {}).items())
            self.send_head(206 if partial else 200, headers)
            return self.send_file(file, start, count)
        if content is None:
            with open(file, "rb") as f:
                f.seek(start)
                content = f.read(count)
        else:
            content = content[start:start + count]
        self.answer(206 if partial else 200, content, fault, headers)

    def content(self, route, fault):
        """The bytes to serve: (bytes or None, file or None, size)."""
        if "body" in fault:
            data = fault["body"].encode("utf-8")
            return data, None, len(data)
        if "bodySize" in fault:
            fill = fault.get("fill", "a").encode("utf-8") or b"a"
            n = int(fault["bodySize"])
            data = (fill * (n // len(fill) + 1))[:n]
            return data, None, n
        file = self.local_file(route)
        if file is None:
            return None, None, 0
        if fault.get("corrupt"):
            with open(file, "rb") as f:
                data = bytearray(f.read())
            if data:
                data[-1] ^= 0xFF
            else:
                data = bytearray(b"x")
            return bytes(data), None, len(data)
        return None, file, os.path.getsize(file)

    def local_file(self, route):
        relative = urllib.parse.unquote(route).lstrip("/")
        if not relative or "\0" in relative:
            return None
        file = os.path.realpath(os.path.join(self.state.tree, relative))
        if os.path.commonpath([file, self.state.tree]) != self.state.tree:
            return None
        return file if os.path.isfile(file) else None

    def send_file(self, file, start, count):
        try:
            with open(file, "rb") as f:
                sent = self.connection.sendfile(f, start, count)
            self.state.count_sent(sent)
        except (BrokenPipeError, ConnectionResetError):
            pass

    # Statistics

    def do_POST(self):
        if self.path.startswith("/_control/"):
            return self.control()
        route = self.route()
        body = self.read_body()
        self.log_request_entry(route, body)
        if route is None or not route.startswith("/telemetry/"):
            return self.answer(404, "", {})
        fault = self.state.take_fault(route)
        self.stall_first(fault)
        if "status" in fault:
            return self.answer(fault["status"], fault.get("body", ""), fault)
        if "body" in fault or "bodySize" in fault:
            data, _, _ = self.content(route, fault)
            return self.answer(200, data, fault)
        status, text = self.statistics_reply(route, body)
        self.answer(status, text, fault, [("Content-Type", "application/json")])

    def statistics_reply(self, route, body):
        state = self.state
        with state.lock:
            queue = state.replies.get(route)
            if queue:
                return queue.pop(0)
            if route in state.defaults:
                return state.defaults[route]
        if state.mode == "real":
            return 200, json.dumps(self.real_reply(route, body))
        if route == "/telemetry/profile":
            return 200, '{"needDetails":false}'
        if route == "/telemetry/event":
            return 200, '{"accepted":true}'
        return 200, "{}"

    def real_reply(self, route, body):
        try:
            document = json.loads(body)
        except ValueError:
            document = None
        store = self.state.store
        if route == "/telemetry/profile":
            if not isinstance(document, dict):
                return {}
            h = document.get("hash")
            if not isinstance(h, str) or not HEX64.fullmatch(h):
                return {"needDetails": False}
            file = os.path.join(store, "profiles", h + ".json")
            if "profile" in document:
                write_json(file, document["profile"])
                return {}
            return {"needDetails": not os.path.exists(file)}
        if route == "/telemetry/event":
            ok = (isinstance(document, dict)
                  and isinstance(document.get("id"), str)
                  and HEX64.fullmatch(document["id"])
                  and isinstance(document.get("profileHash"), str))
            if ok:
                write_json(os.path.join(store, "events", document["id"] + ".json"), document)
            return {"accepted": bool(ok)}
        return {}


def write_json(file, value):
    os.makedirs(os.path.dirname(file), exist_ok=True)
    temporary = file + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=2, sort_keys=True, ensure_ascii=False)
        f.write("\n")
    os.replace(temporary, file)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def main():
    parser = argparse.ArgumentParser(description="Local Pellmora update server.")
    parser.add_argument("--tree", required=True)
    parser.add_argument("--base", default="")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--log")
    parser.add_argument("--statistics", choices=("scripted", "real"), default="scripted")
    parser.add_argument("--store")
    parser.add_argument("--certificate")
    parser.add_argument("--key")
    args = parser.parse_args()
    if args.base and not args.base.startswith("/"):
        parser.error("--base must start with /")
    if args.statistics == "real" and not args.store:
        parser.error("--statistics real needs --store")

    if bool(args.certificate) != bool(args.key):
        parser.error("--certificate and --key go together")

    server = Server(("127.0.0.1", args.port), Handler)
    server.state = State(args)
    if args.certificate:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.certificate, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    if args.port_file:
        temporary = args.port_file + ".tmp"
        with open(temporary, "w") as f:
            f.write("%d\n" % port)
        os.replace(temporary, args.port_file)
    print("PORT %d" % port, flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
