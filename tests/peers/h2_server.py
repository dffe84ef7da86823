#!/usr/bin/env python3
"""A minimal HTTP/2 server over TLS on 127.0.0.1 (ALPN "h2" only), written
with the standard library: every request on every connection gets the same
reply, its header names in lower case as HTTP/2 requires.

    h2_server.py --cert server.pem --key server.key --status 302 \
                 [--header "location: https://..."]... [--body text]

Prints "PORT <n>" once it listens, then reads commands on stdin, one a line:
  count   -> the number of requests answered so far
  alpn    -> the protocols the connections agreed on, comma-separated
  quit    (so does the end of stdin)
Requests are not decoded (their header block is compressed); only the end
of each request stream is waited for.
"""
import argparse
import socket
import ssl
import struct
import sys
import threading

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
DATA, HEADERS, SETTINGS, PING, GOAWAY, CONTINUATION = 0, 1, 4, 6, 7, 9
END_STREAM, ACK, END_HEADERS = 0x1, 0x1, 0x4

STATE = {"count": 0, "alpn": []}
LOCK = threading.Lock()


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


def hpack_int(value, prefix_bits, first):
    limit = (1 << prefix_bits) - 1
    if value < limit:
        return bytes([first | value])
    out = bytearray([first | limit])
    value -= limit
    while value >= 128:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def hpack_string(text):
    raw = text.encode("latin-1")
    return hpack_int(len(raw), 7, 0x00) + raw  # no Huffman coding


def header_block(status, headers):
    # ":status" is entry 8 of the static table: a literal value, not indexed.
    block = hpack_int(8, 4, 0x00) + hpack_string(str(status))
    for name, value in headers:
        block += b"\x00" + hpack_string(name.lower()) + hpack_string(value)
    return block


def read_exact(conn, n):
    buf = b""
    while len(buf) < n:
        chunk = conn.recv(n - len(buf))
        if not chunk:
            raise EOFError
        buf += chunk
    return buf


def serve(conn, args):
    try:
        with LOCK:
            STATE["alpn"].append(conn.selected_alpn_protocol() or "none")
        if read_exact(conn, len(PREFACE)) != PREFACE:
            return
        conn.sendall(frame(SETTINGS, 0, 0))
        body = args.body.encode("latin-1")
        headers = [h.split(":", 1) for h in args.header]
        headers = [(n.strip(), v.strip()) for n, v in headers]
        headers.append(("content-length", str(len(body))))
        while True:
            head = read_exact(conn, 9)
            length = struct.unpack(">I", b"\x00" + head[:3])[0]
            kind, flags = head[3], head[4]
            stream = struct.unpack(">I", head[5:9])[0] & 0x7FFFFFFF
            payload = read_exact(conn, length)
            if kind == SETTINGS and not flags & ACK:
                conn.sendall(frame(SETTINGS, ACK, 0))
            elif kind == PING and not flags & ACK:
                conn.sendall(frame(PING, ACK, 0, payload))
            elif kind == GOAWAY:
                return
            elif kind in (HEADERS, DATA, CONTINUATION) and flags & END_STREAM and stream:
                with LOCK:
                    STATE["count"] += 1
                conn.sendall(frame(HEADERS, END_HEADERS | (0 if body else END_STREAM), stream,
                                   header_block(args.status, headers)))
                if body:
                    conn.sendall(frame(DATA, END_STREAM, stream, body))
    except (EOFError, OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--status", type=int, default=200)
    ap.add_argument("--header", action="append", default=[])
    ap.add_argument("--body", default="")
    args = ap.parse_args()
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(args.cert, args.key)
    ctx.set_alpn_protocols(["h2"])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listener.settimeout(0.1)
    stop = threading.Event()

    def accept_loop():
        while not stop.is_set():
            try:
                raw, _ = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            raw.settimeout(10)
            try:
                conn = ctx.wrap_socket(raw, server_side=True)
            except (ssl.SSLError, OSError):
                raw.close()
                continue
            threading.Thread(target=serve, args=(conn, args), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    print("PORT %d" % listener.getsockname()[1], flush=True)
    for line in sys.stdin:
        cmd = line.strip()
        if cmd == "quit":
            break
        with LOCK:
            if cmd == "count":
                print(STATE["count"], flush=True)
            elif cmd == "alpn":
                print(",".join(STATE["alpn"]), flush=True)
            else:
                print("ERR", flush=True)
    stop.set()
    listener.close()


if __name__ == "__main__":
    main()
