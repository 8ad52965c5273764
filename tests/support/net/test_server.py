#!/usr/bin/env python3
"""A local HTTP and HTTPS server for the network tests (standard library only).

It listens on 127.0.0.1 only, on ports the system picks, and serves the same
routes on three listeners: plain HTTP, HTTPS with the certificate given by
--cert/--key, and HTTPS with a second certificate (--other-cert/--other-key,
made by another authority). Once listening it prints one line on standard
output:

    READY http=<port> https=<port> https_other=<port>

Standard input is its control channel: one command per line, one answer line
on standard output. It exits on "quit", at the end of standard input (so it
never outlives the process that started it) and after --max-seconds at most.

Routes (every route also counts hits under the query parameter "tag"):
  /echo                   method, path, headers, cookies, then the body
  /status/<code>          that status; "header=Name: Value" adds headers,
                          "body=text" replaces the body
  /bytes/<n>              n bytes, byte i being i % 251; honours "Range:
                          bytes=<from>-" with a 206
  /slow?bytes=&chunk=&delay_ms=
                          the /bytes content in chunks, pausing after each
  /stall?bytes=&hold_ms=&before_headers=1
                          announces twice `bytes`, sends `bytes` (or, with
                          before_headers, nothing at all), holds the
                          connection for hold_ms, then drops it
  /gzip?bytes=<n>         n bytes of text, always gzip-encoded; the plain
                          length in X-Plain-Length, the request's
                          Accept-Encoding in X-Client-Accept-Encoding
  /endless                the /bytes content without a length, until the
                          client stops reading (or ENDLESS_CAP bytes went
                          out, so that a client that never stops cannot
                          fill a disk)
  /gzipbomb?bytes=<n>     n zero bytes (1 GiB by default) gzip-encoded as
                          they go out, about a thousandth of that on the
                          wire, without a length
  /redirect?to=&code=&set-cookie=name=value
                          a redirect (302 by default) to `to` (/echo when
                          absent), optionally setting a cookie
  /redirect/chain/<n>     n redirects, then "end of chain"
  /redirect/loop          a redirect to itself, for ever
  /gate/<name>?id=        held until the gate lets it through (see
                          gate-release); counts how many are held at once
  /flaky/<name>?fail=&code=&mode=drop
                          the first `fail` requests to <name> fail with
                          `code` (503), or with a dropped connection when
                          mode=drop; later ones answer 200 "flaky ok"
  /files/<relative path>  a file below --files
  /mangled/<relative path>?mode=&fail=&code=&delay_ms=
                          a file below --files whose first `fail` requests
                          (all when absent; counted per request target,
                          query included) are spoilt by `mode`:
                          "corrupt" (one byte changed), "truncate" (the
                          full length announced, half sent, connection
                          dropped), "oversize" (the file and 64 more bytes),
                          "status" (`code`, 503 by default, with the file as
                          body); later ones get the file. `delay_ms` waits
                          before every answer.
  /api/<project>/store/   the fake crash-report service: records the request
                          (method, path, headers, body) under the project
                          (any other /api/ path under "-", answered 404) and
                          answers as report-answer set for it: "ok" (the
                          default) 200 with {"id": <the body's event_id>},
                          "notjson" 200 with a body that is no JSON, "huge"
                          as "ok" with an extra member of 2 MiB, "hold"
                          no answer until the server stops, or a status code
                          with an optional extra header

Commands:
  ping                              -> pong
  hits <tag>                        -> the number of requests with that tag;
                                       the flaky route counts under
                                       "flaky:<name>"
  gate-wait <name> <n> <timeout_ms> -> ok once n requests arrived, else
                                       timeout
  gate-release <name> <n|all>       -> ok; lets n held (or future) requests
                                       through, or opens the gate for good
  gate-stats <name>                 -> current=<held> max=<most held at once>
                                       arrived=<count> order=<ids,...>
  report-answer <project> <answer> [<hex of "Name: value">]
                                    -> ok; how /api/<project>/store/ answers
  reports <project>                 -> the number of requests recorded ("*":
                                       for every project)
  report <project> <index>          -> method=<hex> path=<hex>
                                       headers=<hex of "Name: value\n"...>
                                       body=<hex>
  quit                              -> bye, then exit
"""

import argparse
import binascii
import gzip
import json
import http.server
import os
import socket
import ssl
import sys
import threading
import urllib.parse
import zlib

PATTERN = bytes(range(251))
TEXT_LINE = b"brenik gzip test line 0123456789 abcdefghijklmnopqrstuvwxyz\n"
MAX_HOLD_SECONDS = 120.0
NO_BODY_CODES = {204, 304}
# Where the fake report service records requests to other /api/ paths.
MALFORMED_PROJECT = "-"
# What /endless sends before it gives up.
ENDLESS_CAP = 256 << 20
# /endless sends whole copies of the pattern, so each block goes on where
# the last one ended.
ENDLESS_BLOCK = PATTERN * 261
ZERO_BLOCK = bytes(1 << 20)
# The "huge" report answer: a well-formed reply with 2 MiB of padding.
HUGE_REPLY_PADDING = 2 << 20


def pattern_bytes(start, length):
    """Bytes start .. start+length-1 of the endless i % 251 sequence."""
    if length <= 0:
        return b""
    offset = start % len(PATTERN)
    repeats = (offset + length) // len(PATTERN) + 1
    return (PATTERN * repeats)[offset:offset + length]


def text_bytes(length):
    repeats = length // len(TEXT_LINE) + 1
    return (TEXT_LINE * repeats)[:length]


class Gate:
    def __init__(self):
        self.current = 0
        self.max = 0
        self.order = []
        self.permits = 0
        self.open = False


class State:
    """Everything the handler threads and the control channel share."""

    def __init__(self, files):
        self.files = files
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.stopping = threading.Event()
        self.hits = {}
        self.gates = {}
        self.reports = {}         # project -> list of recorded requests
        self.report_answers = {}  # project -> (answer, extra header or None)

    def gate(self, name):
        return self.gates.setdefault(name, Gate())

    def count(self, tag):
        with self.lock:
            self.hits[tag] = self.hits.get(tag, 0) + 1
            return self.hits[tag]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "BrenikTestServer/1.0"
    timeout = 120  # an idle keep-alive connection is dropped after this

    def log_message(self, format, *args):  # noqa: A002 (the base's name)
        if self.server.verbose:
            sys.stderr.write("test_server: " + (format % args) + "\n")

    @property
    def state(self):
        return self.server.state

    def do_GET(self):
        self.dispatch()

    do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = do_GET

    # Reading the request.

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            body = bytearray()
            while True:
                size_line = self.rfile.readline(1024)
                size = int(size_line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                        pass
                    return bytes(body)
                body += self.rfile.read(size)
                self.rfile.readline(1024)
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    # Writing the response.

    def reply(self, code, body=b"", headers=(), content_type="text/plain"):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if code in NO_BODY_CODES:
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def hold(self, seconds):
        """Waits up to `seconds`; returns early when the server stops."""
        self.state.stopping.wait(min(max(seconds, 0.0), MAX_HOLD_SECONDS))

    def drop_connection(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    # Routing.

    def dispatch(self):
        url = urllib.parse.urlsplit(self.path)
        self.query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        parts = [urllib.parse.unquote(p) for p in url.path.split("/") if p]
        try:
            self.body = self.read_body()
            for tag in self.query.get("tag", []):
                self.state.count(tag)
            route = ROUTES.get(parts[0] if parts else "", Handler.not_found)
            route(self, parts[1:])
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError,
                socket.timeout, ValueError) as error:
            if isinstance(error, ValueError):
                self.reply(400, b"bad request\n")
            self.close_connection = True

    def param(self, name, default):
        values = self.query.get(name)
        return values[0] if values else default

    def int_param(self, name, default):
        return int(self.param(name, str(default)))

    def not_found(self, parts):
        self.reply(404, b"no such route\n")

    def route_echo(self, parts):
        lines = ["method: " + self.command, "path: " + self.path]
        for name, value in self.headers.items():
            lines.append("header: %s: %s" % (name, value))
        for cookie_header in self.headers.get_all("Cookie", []):
            for cookie in cookie_header.split(";"):
                if cookie.strip():
                    lines.append("cookie: " + cookie.strip())
        lines.append("body-length: %d" % len(self.body))
        text = ("\n".join(lines) + "\n\n").encode("latin-1", "replace")
        self.reply(200, text + self.body)

    def route_status(self, parts):
        code = int(parts[0]) if parts else 200
        headers = []
        for header in self.query.get("header", []):
            name, _, value = header.partition(":")
            headers.append((name.strip(), value.strip()))
        body = self.param("body", "status %d\n" % code).encode("latin-1")
        self.reply(code, body, headers)

    def route_bytes(self, parts):
        total = int(parts[0]) if parts else 0
        start = 0
        range_header = self.headers.get("Range", "")
        if range_header.startswith("bytes=") and range_header.endswith("-"):
            start = int(range_header[len("bytes="):-1])
        if start > total:
            self.reply(416, b"", [("Content-Range", "bytes */%d" % total)])
            return
        if start > 0:
            self.reply(206, pattern_bytes(start, total - start),
                       [("Content-Range",
                         "bytes %d-%d/%d" % (start, total - 1, total))],
                       "application/octet-stream")
            return
        self.reply(200, pattern_bytes(0, total), (), "application/octet-stream")

    def route_slow(self, parts):
        total = self.int_param("bytes", 100)
        chunk = max(1, self.int_param("chunk", 10))
        delay = self.int_param("delay_ms", 100) / 1000.0
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(total))
        self.end_headers()
        sent = 0
        while sent < total and not self.state.stopping.is_set():
            piece = pattern_bytes(sent, min(chunk, total - sent))
            self.wfile.write(piece)
            self.wfile.flush()
            sent += len(piece)
            self.hold(delay)

    def route_stall(self, parts):
        sent = self.int_param("bytes", 10)
        hold = self.int_param("hold_ms", 60000) / 1000.0
        if self.param("before_headers", "") != "1":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(2 * sent + 1))
            self.end_headers()
            self.wfile.write(pattern_bytes(0, sent))
            self.wfile.flush()
        self.hold(hold)
        self.drop_connection()

    def route_gzip(self, parts):
        plain = text_bytes(self.int_param("bytes", 4096))
        headers = [("Content-Encoding", "gzip"),
                   ("X-Plain-Length", str(len(plain))),
                   ("X-Client-Accept-Encoding",
                    self.headers.get("Accept-Encoding", ""))]
        self.reply(200, gzip.compress(plain, mtime=0), headers)

    def reply_until_closed(self, headers, blocks):
        """Sends the `blocks` as one body without a length: the body ends
        when the connection does."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        for block in blocks:
            if self.state.stopping.is_set():
                return
            self.wfile.write(block)

    def route_endless(self, parts):
        blocks = ENDLESS_CAP // len(ENDLESS_BLOCK) + 1
        self.reply_until_closed((), (ENDLESS_BLOCK for _ in range(blocks)))

    def route_gzipbomb(self, parts):
        total = self.int_param("bytes", 1 << 30)

        def blocks():
            packer = zlib.compressobj(9, zlib.DEFLATED, 31)  # 31: gzip framing
            left = total
            while left > 0:
                block = ZERO_BLOCK[:min(left, len(ZERO_BLOCK))]
                left -= len(block)
                packed = packer.compress(block)
                if packed:
                    yield packed
            yield packer.flush()

        self.reply_until_closed([("Content-Encoding", "gzip")], blocks())

    def route_redirect(self, parts):
        code = self.int_param("code", 302)
        query = urllib.parse.urlsplit(self.path).query
        if parts[:1] == ["loop"]:
            target = "/redirect/loop" + ("?" + query if query else "")
        elif parts[:1] == ["chain"]:
            left = int(parts[1]) if len(parts) > 1 else 0
            if left <= 0:
                self.reply(200, b"end of chain\n")
                return
            target = "/redirect/chain/%d" % (left - 1)
            target += "?" + query if query else ""
        else:
            target = self.param("to", "/echo")
        headers = [("Location", target)]
        cookie = self.param("set-cookie", "")
        if cookie:
            headers.append(("Set-Cookie", cookie + "; Path=/"))
        self.reply(code, b"redirect\n", headers)

    def route_gate(self, parts):
        name = parts[0] if parts else ""
        ident = self.param("id", "")
        state = self.state
        with state.lock:
            gate = state.gate(name)
            gate.current += 1
            gate.max = max(gate.max, gate.current)
            gate.order.append(ident)
            state.changed.notify_all()
            passed = state.changed.wait_for(
                lambda: gate.open or gate.permits > 0
                or state.stopping.is_set(), MAX_HOLD_SECONDS)
            if gate.permits > 0 and not gate.open:
                gate.permits -= 1
            # Counted out before answering: the client may start its next
            # request the moment it has this answer.
            gate.current -= 1
        if passed and not state.stopping.is_set():
            self.reply(200, ("gate %s id %s\n" % (name, ident)).encode())
        else:
            self.reply(504, b"gate held too long\n")

    def route_flaky(self, parts):
        name = parts[0] if parts else ""
        count = self.state.count("flaky:" + name)
        if count <= self.int_param("fail", 1):
            if self.param("mode", "") == "drop":
                self.drop_connection()
                return
            self.reply(self.int_param("code", 503),
                       ("flaky fail %d\n" % count).encode())
            return
        self.reply(200, ("flaky ok %d\n" % count).encode())

    def event_id(self):
        """The event_id of the report in the request body, or ""."""
        try:
            return json.loads(self.body.decode("utf-8"))["event_id"]
        except (ValueError, KeyError, TypeError):
            return ""

    def route_api(self, parts):
        well_formed = len(parts) == 2 and parts[1] == "store"
        project = parts[0] if well_formed else MALFORMED_PROJECT
        record = {"method": self.command, "path": self.path,
                  "headers": list(self.headers.items()), "body": self.body}
        with self.state.lock:
            self.state.reports.setdefault(project, []).append(record)
        if not well_formed:
            self.not_found(parts)
            return
        with self.state.lock:
            answer, header = self.state.report_answers.get(project,
                                                           ("ok", None))
        if answer == "ok":
            self.reply(200, json.dumps({"id": self.event_id()}).encode(), (),
                       "application/json")
        elif answer == "notjson":
            self.reply(200, b"this is not json", (), "application/json")
        elif answer == "huge":
            reply = {"id": self.event_id(), "padding": "x" * HUGE_REPLY_PADDING}
            self.reply(200, json.dumps(reply).encode(), (), "application/json")
        elif answer == "hold":
            self.hold(MAX_HOLD_SECONDS)
            self.reply(504, b"held too long\n")
        else:
            headers = [header] if header else []
            self.reply(int(answer), ("status %s\n" % answer).encode(), headers)

    def read_served_file(self, parts):
        """The bytes of a file below --files, or None."""
        root = self.state.files
        if not root or not parts or any(p in ("..", ".") for p in parts):
            return None
        try:
            with open(os.path.join(root, *parts), "rb") as source:
                return source.read()
        except (FileNotFoundError, IsADirectoryError, NotADirectoryError):
            return None

    def route_mangled(self, parts):
        self.hold(self.int_param("delay_ms", 0) / 1000.0)
        content = self.read_served_file(parts)
        if content is None:
            self.not_found(parts)
            return
        count = self.state.count("mangled:" + self.path)
        fail = self.param("fail", "")
        if fail != "" and count > int(fail):
            self.reply(200, content, (), "application/octet-stream")
            return
        mode = self.param("mode", "corrupt")
        if mode == "corrupt":
            spoilt = bytearray(content or b"\0")
            spoilt[len(spoilt) // 2] ^= 0x5A
            self.reply(200, bytes(spoilt), (), "application/octet-stream")
        elif mode == "truncate":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(content)))
            self.end_headers()
            self.wfile.write(content[:len(content) // 2])
            self.wfile.flush()
            self.drop_connection()
        elif mode == "oversize":
            self.reply(200, content + pattern_bytes(0, 64), (),
                       "application/octet-stream")
        elif mode == "status":
            self.reply(self.int_param("code", 503), content, (),
                       "application/octet-stream")
        else:
            self.reply(400, b"unknown mode\n")

    def send_file_bytes(self, source, size):
        """Sends exactly the `size` bytes announced, never more: a test may
        rewrite the file as soon as it has the answer, while this thread is
        still at the end of it, and bytes read past the announced length
        would be taken for the start of the next answer on the connection.
        A file that shrank meanwhile ends the connection short."""
        left = size
        while left > 0:
            block = source.read(min(left, 1 << 16))
            if not block:
                self.drop_connection()
                return
            self.wfile.write(block)
            left -= len(block)

    def route_files(self, parts):
        root = self.state.files
        if not root or any(p in ("..", ".") for p in parts):
            self.not_found(parts)
            return
        full = os.path.join(root, *parts)
        try:
            with open(full, "rb") as source:
                size = os.fstat(source.fileno()).st_size
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(size))
                self.end_headers()
                if self.command != "HEAD":
                    self.send_file_bytes(source, size)
        except (FileNotFoundError, IsADirectoryError, NotADirectoryError):
            self.not_found(parts)


ROUTES = {
    "echo": Handler.route_echo,
    "status": Handler.route_status,
    "bytes": Handler.route_bytes,
    "slow": Handler.route_slow,
    "stall": Handler.route_stall,
    "gzip": Handler.route_gzip,
    "endless": Handler.route_endless,
    "gzipbomb": Handler.route_gzipbomb,
    "redirect": Handler.route_redirect,
    "gate": Handler.route_gate,
    "flaky": Handler.route_flaky,
    "files": Handler.route_files,
    "mangled": Handler.route_mangled,
    "api": Handler.route_api,
}


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128

    def __init__(self, state, tls, verbose):
        self.state = state
        self.tls = tls
        self.verbose = verbose
        super().__init__(("127.0.0.1", 0), Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, on the connection's own thread, so a
        # client that stalls or refuses the certificate holds up no one else.
        if self.tls is not None:
            request.settimeout(30)
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        try:
            self.RequestHandlerClass(request, client_address, self)
        except (ConnectionError, ssl.SSLError, socket.timeout):
            pass
        finally:
            if self.tls is not None:
                request.close()

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def answer(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def run_command(state, words):
    if not words:
        return "error empty command"
    command, args = words[0], words[1:]
    if command == "ping":
        return "pong"
    if command == "hits" and len(args) == 1:
        with state.lock:
            return str(state.hits.get(args[0], 0))
    if command == "gate-wait" and len(args) == 3:
        name, wanted, timeout = args[0], int(args[1]), int(args[2]) / 1000.0
        with state.lock:
            gate = state.gate(name)
            arrived = state.changed.wait_for(
                lambda: len(gate.order) >= wanted, timeout)
        return "ok" if arrived else "timeout"
    if command == "gate-release" and len(args) == 2:
        with state.lock:
            gate = state.gate(args[0])
            if args[1] == "all":
                gate.open = True
            else:
                gate.permits += int(args[1])
            state.changed.notify_all()
        return "ok"
    if command == "gate-stats" and len(args) == 1:
        with state.lock:
            gate = state.gate(args[0])
            return "current=%d max=%d arrived=%d order=%s" % (
                gate.current, gate.max, len(gate.order), ",".join(gate.order))
    if command == "report-answer" and len(args) in (2, 3):
        header = None
        if len(args) == 3:
            name, _, value = unhex(args[2]).partition(":")
            header = (name.strip(), value.strip())
        with state.lock:
            state.report_answers[args[0]] = (args[1], header)
        return "ok"
    if command == "reports" and len(args) == 1:
        with state.lock:
            if args[0] == "*":
                return str(sum(len(r) for r in state.reports.values()))
            return str(len(state.reports.get(args[0], [])))
    if command == "report" and len(args) == 2:
        with state.lock:
            record = state.reports.get(args[0], [])[int(args[1])]
        headers = "".join("%s: %s\n" % item for item in record["headers"])
        return "method=%s path=%s headers=%s body=%s" % (
            tohex(record["method"].encode("latin-1")),
            tohex(record["path"].encode("latin-1")),
            tohex(headers.encode("latin-1", "replace")),
            tohex(record["body"]))
    return "error unknown command " + " ".join(words)


def tohex(data):
    return binascii.hexlify(data).decode("ascii") or "-"


def unhex(text):
    return "" if text == "-" else binascii.unhexlify(text).decode("latin-1")


def stop(state, code):
    state.stopping.set()
    with state.lock:
        state.changed.notify_all()
    sys.stdout.flush()
    os._exit(code)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--other-cert", required=True)
    parser.add_argument("--other-key", required=True)
    parser.add_argument("--files", default="")
    parser.add_argument("--max-seconds", type=float, default=900)
    parser.add_argument("--verbose", action="store_true")
    options = parser.parse_args()

    state = State(options.files)
    servers = {
        "http": Server(state, None, options.verbose),
        "https": Server(state, tls_context(options.cert, options.key),
                        options.verbose),
        "https_other": Server(state, tls_context(options.other_cert,
                                                 options.other_key),
                              options.verbose),
    }
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()

    watchdog = threading.Timer(options.max_seconds, stop, (state, 3))
    watchdog.daemon = True
    watchdog.start()

    answer("READY " + " ".join("%s=%d" % (name, server.server_address[1])
                               for name, server in servers.items()))
    while True:
        line = sys.stdin.readline()
        if not line:
            break  # the starting process closed the channel, or died
        words = line.split()
        if words == ["quit"]:
            answer("bye")
            break
        try:
            answer(run_command(state, words))
        except (ValueError, IndexError) as error:
            answer("error " + str(error))
    stop(state, 0)


if __name__ == "__main__":
    main()
