#!/usr/bin/env python3
"""A cloud log service for the VAZ-3 tests, on 127.0.0.1 over HTTPS.

    cloudlog_server.py --cert server.pem --key server.key [--token T] [--plain]

Prints "PORT <n>" once it listens, then reads commands on stdin, one per
line, each answered with one line on stdout:

    fault NAME          inject a fault into every later reply ("none" clears);
                        "steady" sends the body of a retrieval 250 bytes every
                        50 ms (5 KB/s), "trickle" a byte every 100 ms
    table PATH          load the table of dives (JSON, below)
    token TOKEN SNS     accept TOKEN for the comma-separated serials
    last                "LAST <query>" of the last request ("LAST" when none)
    count               "COUNT <n>", the number of requests so far
    quit                stop (so does the end of stdin)

Table: {"dives": [{"serial": "1803-0022", "number": 1, "hex": "<record>"}],
        "configs": {"1803-0022": "<hex>"}, "po2": {"1803-0022": "<hex>"}}

The service: GET /isapi/rodirivdb.qxlm?<query>.
  register=1&units=N&sn_i=..&name_j=..  ->  200 "token=<token>"
  user_token=T&<serial>=<next dive>..   ->  200 with LOG, CFG and PO2
      sections, 204 when no dive is new, 401 for an unknown token.
  /echo (GET or POST): the method, Content-Type, X-Test header and body,
      or "size=<n>" bytes; for the HTTP client's own tests.
"""
import argparse
import json
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PATH = "/isapi/rodirivdb.qxlm"


class State:
    def __init__(self, token):
        self.lock = threading.Lock()
        self.fault = "none"
        self.dives = []
        self.configs = {}
        self.po2 = {}
        self.tokens = {}
        self.register_token = token
        self.last = None
        self.count = 0
        self.stop = threading.Event()


STATE = None


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def head(kind, serial, length, word=b"\0\0\0\0"):
    sn = serial.encode("latin-1")[:9].ljust(9, b"\0")
    return kind + sn + u32(length) + word


def log_section(serial, dives):
    """Head, index of (number, offset, size), then the records."""
    index = b""
    records = b""
    for d in dives:
        rec = bytes.fromhex(d["hex"])
        index += u32(d["number"]) + u32(len(records)) + u32(len(rec))
        records += rec
    return head(b"LOG", serial, len(index)) + index + records


def cfg_section(serial, block):
    # The block starts at offset 16, in place of the head's last word.
    return b"CFG" + serial.encode("latin-1")[:9].ljust(9, b"\0") + u32(len(block)) + block


def po2_section(serial, data):
    return head(b"PO2", serial, len(data)) + data


def reply(sections, count=None, lengths=None):
    n = len(sections) if count is None else count
    lens = [len(s) for s in sections] if lengths is None else lengths
    out = u32(n) + b"".join(u32(x) for x in lens) + b"".join(sections)
    return out


def build_reply(wanted, fault):
    """wanted: list of (serial, next dive number) in query order."""
    sections = []
    any_dive = False
    for serial, first in wanted:
        dives = [d for d in STATE.dives if d["serial"] == serial and d["number"] >= first]
        dives.sort(key=lambda d: d["number"])
        if dives:
            any_dive = True
            sections.append(log_section(serial, dives))
        if serial in STATE.configs:
            sections.append(cfg_section(serial, bytes.fromhex(STATE.configs[serial])))
        if serial in STATE.po2:
            sections.append(po2_section(serial, bytes.fromhex(STATE.po2[serial])))
    if fault == "zero":
        return reply([])
    if not any_dive:
        return None
    if fault == "hostile":
        src = next(d for d in STATE.dives if d["serial"] == wanted[0][0])
        evil = dict(src)
        hostile = [log_section(s, [evil]) for s in ("/../../xx", "../../../", "9999-9999", "12ab-cdef")]
        hostile.append(cfg_section("../../../", bytes.fromhex("cc1111cc04000000") + b"\0" * 8))
        sections = hostile + sections
    if fault == "lie-count":
        return reply(sections, count=len(sections) + 1000)
    if fault == "lie-length":
        lens = [len(s) for s in sections]
        lens[-1] += 100000
        return reply(sections, lengths=lens)
    if fault == "lie-index":
        s = bytearray(sections[0])
        s[12:16] = u32(0x7FFFFFF0)
        sections[0] = bytes(s)
        return reply(sections)
    if fault == "lie-record":
        s = bytearray(sections[0])
        s[20 + 8:20 + 12] = u32(0x7FFFFFF0)  # first entry's size
        sections[0] = bytes(s)
        return reply(sections)
    if fault == "lie-second":
        # The first dive is sound, the second entry's size runs past the end.
        s = bytearray(sections[0])
        s[20 + 12 + 8:20 + 12 + 12] = u32(0x7FFFFFF0)
        sections[0] = bytes(s)
        return reply(sections)
    if fault == "short":
        full = reply(sections)
        return full[: len(full) // 2]
    return reply(sections)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def send(self, status, body=b"", ctype="application/octet-stream", fault="none"):
        if fault == "truncate" and body:
            # Announce the whole body, send half of it and hang up.
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and fault in ("steady", "trickle"):
            # A slow line: at a steady pace, or so slow that it never ends.
            piece, pause = (250, 0.05) if fault == "steady" else (1, 0.1)
            self.wfile.flush()
            for i in range(0, len(body), piece):
                if i and STATE.stop.wait(pause):
                    return
                self.wfile.write(body[i:i + piece])
            return
        if body:
            self.wfile.write(body)

    def do_GET(self):
        self.handle_request("GET")

    def do_POST(self):
        self.handle_request("POST")

    def handle_request(self, method):
        parts = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length", "0") or "0")
        body_in = self.rfile.read(length) if length > 0 else b""
        with STATE.lock:
            STATE.count += 1
            STATE.last = parts.query
            fault = STATE.fault
        # Transport faults hit every path alike.
        if fault == "drop":
            self.close_connection = True
            return
        if fault == "status500":
            self.send(500, b"server error", "text/plain")
            return
        if fault == "status404":
            self.send(404, b"not found", "text/plain")
            return
        if fault == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"\1\0\0\0")
            self.wfile.flush()
            STATE.stop.wait(60)
            self.close_connection = True
            return
        if parts.path == "/echo":
            # For the client's own tests: what arrived, and a header back.
            text = "%s\n%s\n%s\n" % (method, self.headers.get("Content-Type", ""),
                                       self.headers.get("X-Test", ""))
            big = urllib.parse.parse_qs(parts.query).get("size")
            out = text.encode() + body_in
            if big:
                out = b"x" * int(big[0])
            self.send_response(200)
            self.send_header("X-Echo", "yes")
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(out)))
            self.end_headers()
            if fault == "truncate":
                self.wfile.write(out[: len(out) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            self.wfile.write(out)
            return
        if parts.path != PATH or method != "GET":
            self.send(404, b"not found", "text/plain")
            return
        if fault == "empty200":
            self.send(200, b"")
            return
        pairs = urllib.parse.parse_qsl(parts.query, keep_blank_values=True)
        q = dict(pairs)
        if q.get("register") == "1":
            units = int(q.get("units", "0"))
            serials = [q.get("sn_%d" % i, "") for i in range(1, units + 1)]
            token = STATE.register_token
            if fault == "badtoken":
                self.send(200, b"token=short", "text/plain")
                return
            with STATE.lock:
                STATE.tokens[token] = serials
            self.send(200, ("token=" + token).encode(), "text/plain")
            return
        token = q.get("user_token")
        with STATE.lock:
            known = token in STATE.tokens
        if not known:
            self.send(401, b"unknown token", "text/plain")
            return
        wanted = []
        for k, v in pairs:
            if k == "user_token":
                continue
            try:
                wanted.append((k, int(v)))
            except ValueError:
                pass
        with STATE.lock:
            body = build_reply(wanted, fault)
        if body is None:
            self.send(204)
            return
        self.send(200, body, fault=fault)


class QuietServer(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # refused handshakes and dropped clients are part of the tests


def command(line):
    words = line.split()
    if not words:
        return "ERR"
    cmd = words[0]
    with STATE.lock:
        if cmd == "fault" and len(words) == 2:
            STATE.fault = words[1]
            return "OK"
        if cmd == "table" and len(words) == 2:
            with open(words[1], "r", encoding="utf-8") as f:
                t = json.load(f)
            STATE.dives = t.get("dives", [])
            STATE.configs = t.get("configs", {})
            STATE.po2 = t.get("po2", {})
            return "OK"
        if cmd == "token" and len(words) == 3:
            STATE.tokens[words[1]] = words[2].split(",")
            return "OK"
        if cmd == "last":
            return "LAST" if STATE.last is None else "LAST " + STATE.last
        if cmd == "count":
            return "COUNT %d" % STATE.count
    return "ERR"


def main():
    global STATE
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--token", default="0123456789abcdefABCDEF0123456789")
    ap.add_argument("--plain", action="store_true", help="plain http, no TLS")
    args = ap.parse_args()
    if not args.plain and not (args.cert and args.key):
        ap.error("--cert and --key are needed unless --plain")
    STATE = State(args.token)

    server = QuietServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if not args.plain:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                     daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)

    for line in sys.stdin:
        line = line.strip()
        if line == "quit":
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
