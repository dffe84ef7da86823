#!/usr/bin/env python3
"""Scripted HTTP(S) server on 127.0.0.1 for the online-service tests.

    online_server.py [--cert server.pem --key server.key]

Plain http without --cert. Prints "PORT <n>" once it listens, then reads
commands on stdin, one JSON object per line, each answered with one line:

  {"cmd": "route", "path": "/p", "replies": [R, ...], "method": "POST"}   -> OK
      Requests for path /p (any query; only that method when "method" is
      given, which wins over a route without one) get the replies in turn;
      the last one repeats. A reply R:
        {"status": 302, "reason": "Found", "headers": [["Location", "..."]],
         "body": "text", "raw_headers": ["Location: ..."]}
        {"mode": "stall"}   read the request, then answer nothing for 60 s
        {"mode": "drop"}    read the request and hang up without a reply
        {"mode": "trickle"} read the request, then answer 200 with a body of
                            1000 bytes sent a byte every 100 ms
        {"mode": "wdb", "answer": "size" | "size+2" | "text", "text": "..."}
            the online dive database: the body is a zip archive of
            scrambled records; it is unpacked and unscrambled with the
            tables, kept for "uploads", and answered with its size, its
            size + 2, or the given text.
  {"cmd": "tables", "key": [10 offsets], "swaps": [[a, b] x 16]}   -> OK
  {"cmd": "requests"}  -> JSON list: method, path, query, headers, body (latin-1)
  {"cmd": "uploads"}   -> JSON list of archives: {"names": [...],
                          "records": {"<name>": ["value", ...]}}
  {"cmd": "reset"}     -> OK   (routes, requests and uploads cleared)
  {"cmd": "quit"}      (so does the end of stdin)

Paths without a route get 404.
"""
import argparse
import io
import json
import ssl
import sys
import threading
import urllib.parse
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.routes = {}     # path -> [replies, next index]
        self.requests = []
        self.uploads = []
        self.key = [0] * 10
        self.swaps = [[0, 0]] * 16
        self.stop = threading.Event()


STATE = State()


def unscramble(data, key, swaps):
    b = bytearray(data)
    # Undo the block swaps: the same blocks, the pairs in reverse order.
    n = 0
    pos = 0
    while pos + 16 < len(b):
        for j in reversed(range(16)):
            a, c = swaps[(n + j) % 16]
            b[pos + a], b[pos + c] = b[pos + c], b[pos + a]
        n = (n + 1) % 16
        pos += 16
    # Undo the digit substitution: the key advances on digits only.
    k = 0
    for i, ch in enumerate(b):
        if 48 <= ch <= 57:
            v = ch - 48 - key[k]
            if v < 0:
                v += 10
            b[i] = 48 + v
            k = (k + 1) % 10
    return bytes(b)


def take_upload(body):
    with STATE.lock:
        key, swaps = list(STATE.key), [list(p) for p in STATE.swaps]
    entry = {"names": [], "records": {}}
    try:
        with zipfile.ZipFile(io.BytesIO(body)) as z:
            for info in z.infolist():
                raw = z.read(info.filename)
                plain = unscramble(raw, key, swaps).decode("latin-1")
                entry["names"].append(info.filename)
                values = plain.split("\n")
                if values and values[-1] == "":
                    values.pop()
                entry["records"][info.filename] = values
    except zipfile.BadZipFile:
        entry["names"].append("<not a zip archive>")
    with STATE.lock:
        STATE.uploads.append(entry)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def handle_any(self, method):
        parts = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        with STATE.lock:
            STATE.requests.append({
                "method": method, "path": parts.path, "query": parts.query,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("latin-1"),
            })
            route = STATE.routes.get(method + " " + parts.path) or STATE.routes.get(parts.path)
            reply = None
            if route:
                replies, i = route
                reply = replies[min(i, len(replies) - 1)]
                route[1] = i + 1
        if reply is None:
            self.answer(404, "Not Found", [], b"not found")
            return
        mode = reply.get("mode", "normal")
        if mode == "stall":
            STATE.stop.wait(60)
            self.close_connection = True
            return
        if mode == "drop":
            self.close_connection = True
            return
        if mode == "trickle":
            self.send_response(200, "OK")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.flush()
            for _ in range(1000):
                self.wfile.write(b"1")
                self.wfile.flush()
                if STATE.stop.wait(0.1):
                    break
            self.close_connection = True
            return
        if mode == "wdb":
            take_upload(body)
            answer = reply.get("answer", "size")
            if answer == "size":
                text = str(len(body))
            elif answer == "size+2":
                text = "  %d \r\n" % (len(body) + 2)
            else:
                text = reply.get("text", "")
            self.answer(200, "OK", [], text.encode("latin-1"))
            return
        self.answer(reply.get("status", 200), reply.get("reason"),
                    reply.get("headers", []), reply.get("body", "").encode("latin-1"),
                    reply.get("raw_headers", []))

    def answer(self, status, reason, headers, body, raw=()):
        self.send_response(status, reason)
        for k, v in headers:
            self.send_header(k, v)
        for line in raw:
            self._headers_buffer.append((line + "\r\n").encode("latin-1"))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # dropped and aborted clients are part of the tests


def command(line):
    c = json.loads(line)
    cmd = c.get("cmd")
    with STATE.lock:
        if cmd == "route":
            key = (c["method"] + " " if c.get("method") else "") + c["path"]
            STATE.routes[key] = [c["replies"], 0]
            return "OK"
        if cmd == "tables":
            STATE.key = list(c["key"])
            STATE.swaps = [list(p) for p in c["swaps"]]
            return "OK"
        if cmd == "requests":
            return json.dumps(STATE.requests)
        if cmd == "uploads":
            return json.dumps(STATE.uploads)
        if cmd == "reset":
            STATE.routes.clear()
            STATE.requests.clear()
            STATE.uploads.clear()
            return "OK"
    return "ERR"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    server = QuietServer(("127.0.0.1", 0), Handler)
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                     daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        if line == "quit" or line.startswith('{"cmd": "quit"') or line.startswith('{"cmd":"quit"'):
            break
        try:
            out = command(line)
        except Exception as e:  # a bad command must not kill the peer
            out = "ERR " + str(e).replace("\n", " ")
        print(out, flush=True)
    STATE.stop.set()
    server.shutdown()
    server.server_close()


if __name__ == "__main__":
    main()
