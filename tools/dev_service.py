#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A local stand-in for the tarnel secret-sharing service.

It implements the data API for real (store, fetch, raw fetch, once-only data, generated secrets,
word passphrases) under any path prefix, records every request it receives, and can be told to
misbehave so that the client's failure paths can be exercised. The end-to-end tests import it and
run it in a thread of their own process; a developer can run it directly:

    python3 tools/dev_service.py [--port 8080] [--tls] [--background]

which prints the base URL on its first line (and, with --tls, the export lines that make tarnel
and curl trust its certificate authority) and serves until Ctrl-C or SIGTERM, after which it
removes what it made. With --background it returns once it listens, leaving the service in a
process of its own, and prints how to stop that.

Control API, for code running in the same process:

    svc = DevService().start()             # or DevService(tls=(certfile, keyfile))
    svc.base_url                           # "http://127.0.0.1:<port>"
    svc.requests                           # the recorded Request list, oldest first
    svc.store_data("abc", b"text", once=False)
    svc.on(reply(500, b"boom"))            # every request from now on
    svc.on(redirect(302, "/x"), times=1)   # the next request only
    svc.on(stall(b"0123456789"), path="/api/data/slow")   # one raw request target
    svc.reset()                            # forget rules, records and stored data
    svc.stop()

    DevService(host="::1")                 # IPv6 loopback: base_url "http://[::1]:<port>"
    DevService(tls=..., http2=True)        # HTTP/2 when the client offers it (ALPN h2)
    DevService(http2=True)                 # plain HTTP/2 only, with prior knowledge
    DevService(tls=..., tls_versions=(ssl.TLSVersion.TLSv1, ssl.TLSVersion.TLSv1_1))

HTTP/2 needs the h2 package (see http2_available()); on HTTP/2 connections the behaviours that
answer with a whole reply (reply, redirect, gzipped, basic_auth, delayed) and the data API work,
those that write to the connection themselves (hold, stall, trickle, cut) do not.

A behaviour is a callable taking the request handler and returning True when it has answered,
False to let the request go on to the data API (basic_auth does that for good credentials).
"""

from __future__ import annotations

import argparse
import base64
import dataclasses
import email.message
import gzip
import http.server
import json
import os
import re
import secrets
import socketserver
import select
import shutil
import signal
import socket
import ssl
import struct
import string
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import warnings
from typing import Callable, Optional

# ---------------------------------------------------------------------------------------------
# Recorded requests


@dataclasses.dataclass
class Request:
    method: str
    target: str  # the request target exactly as sent
    headers: list  # (name, value) pairs in the order received
    body: bytes
    protocol: str = "HTTP/1.1"  # "HTTP/1.0", "HTTP/1.1" or "HTTP/2"

    def header(self, name: str) -> Optional[str]:
        """The first value of header `name` (any letter case), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def header_values(self, name: str) -> list:
        return [value for key, value in self.headers if key.lower() == name.lower()]


# ---------------------------------------------------------------------------------------------
# Behaviours

Behaviour = Callable[["Handler"], bool]


def reply(status: int, body: bytes = b"", reason: Optional[str] = None,
          headers: tuple = ()) -> Behaviour:
    """Answer with `status`, `body` and the extra `headers`; `reason` replaces the standard
    reason phrase on the status line."""
    def behaviour(handler: Handler) -> bool:
        handler.send(status, body, reason=reason, headers=headers)
        return True
    return behaviour


def redirect(status: int, location: str, body: bytes = b"") -> Behaviour:
    return reply(status, body, headers=(("Location", location),))


def hold(limit: float = 30.0) -> Behaviour:
    """Send nothing at all until the client hangs up (or `limit` seconds pass)."""
    def behaviour(handler: Handler) -> bool:
        handler.wait_for_hangup(limit)
        handler.close_connection = True
        return True
    return behaviour


def stall(body: bytes, status: int = 200, limit: float = 30.0) -> Behaviour:
    """Send the status line and headers with the full Content-Length, then half of `body`, then
    nothing until the client hangs up."""
    def behaviour(handler: Handler) -> bool:
        handler.send_head(status, len(body))
        handler.wfile.write(body[: len(body) // 2])
        handler.wfile.flush()
        handler.wait_for_hangup(limit)
        handler.close_connection = True
        return True
    return behaviour


def gzipped(body: bytes, status: int = 200) -> Behaviour:
    """Answer with `body` compressed, under Content-Encoding: gzip."""
    return reply(status, gzip.compress(body), headers=(("Content-Encoding", "gzip"),))


def basic_auth(user: str, password: str) -> Behaviour:
    """Let requests with these basic-authentication credentials through; answer 401 to others."""
    expected = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()

    def behaviour(handler: Handler) -> bool:
        if handler.headers.get("Authorization") == expected:
            return False
        handler.send(401, b"authentication required\n",
                     headers=(("WWW-Authenticate", 'Basic realm="tarnel"'),))
        return True
    return behaviour


def trickle(body: bytes, interval: float = 0.1, status: int = 200) -> Behaviour:
    """Send the status line and headers with the full Content-Length, then `body` one byte every
    `interval` seconds until it is all sent or the client hangs up."""
    def behaviour(handler: Handler) -> bool:
        handler.close_connection = True
        handler.send_head(status, len(body))
        handler.wfile.flush()
        for index in range(len(body)):
            if handler.service.stopping.wait(interval):
                break
            try:
                handler.wfile.write(body[index:index + 1])
                handler.wfile.flush()
            except OSError:
                break
        return True
    return behaviour


def cut(body: bytes, reset: bool = True, chunked: bool = False, status: int = 200) -> Behaviour:
    """Announce `body` in full (by Content-Length, or chunked when `chunked`), send half of it,
    then break the connection: with a reset (RST) when `reset`, else with an orderly close."""
    def behaviour(handler: Handler) -> bool:
        handler.close_connection = True
        half = body[: len(body) // 2]
        if chunked:
            handler.send_head(status, None, headers=(("Transfer-Encoding", "chunked"),))
            handler.wfile.write(b"%x\r\n%s\r\n" % (len(half), half))
        else:
            handler.send_head(status, len(body))
            handler.wfile.write(half)
        handler.wfile.flush()
        sock = handler.connection
        if reset:
            # A zero linger time makes close() send RST instead of FIN.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        else:
            sock.shutdown(socket.SHUT_WR)
            handler.wait_for_hangup(30.0)
        sock.close()
        return True
    return behaviour


def delayed(seconds: float, behaviour: Behaviour) -> Behaviour:
    """Wait `seconds` (less if the service stops), then act as `behaviour`."""
    def delaying(handler) -> bool:
        handler.service.stopping.wait(seconds)
        return behaviour(handler)
    return delaying


@dataclasses.dataclass
class _Rule:
    behaviour: Behaviour
    path: Optional[str]
    times: Optional[int]


# ---------------------------------------------------------------------------------------------
# The data API

# The sounds of each language's made-up words: the beginnings of its syllables, and their vowels.
_SOUNDS = {
    "en": ("b bl br c ch cl cr d dr f fl fr g gl gr h j k l m n p pl pr r s sh sl sp st t th tr w",
           "a e i o u ai ee oo"),
    "de": ("b bl br d f fl fr g gl gr h k kl kr l m n p pf pl r s sch schl schw sp st t tr w z zw",
           "a e i o u ei au ie"),
    "es": ("b bl br c ch cl cr d dr f fl fr g gl gr gu j l ll m n p pl pr qu r rr s t tr v z",
           "a e i o u ia ie ue"),
    "fr": ("b bl br c ch cl cr d dr f fl fr g gl gn gr j l m n p ph pl pr qu r s t tr v vr z",
           "a e i o u ou oi eau"),
}


def _word_lists() -> dict:
    """Each language's words: every two of its syllables, less the words of the languages
    before it, so that no two lists share a word. Made here, from nothing but the sounds above:
    40,000 to 75,000 words each."""
    taken: set = set()
    lists = {}
    for lang, (onsets, vowels) in _SOUNDS.items():
        syllables = [onset + vowel for onset in onsets.split() for vowel in vowels.split()]
        words = sorted({first + second for first in syllables for second in syllables} - taken)
        taken.update(words)
        lists[lang] = words
    return lists


# A word passphrase is WORD_COUNT words drawn at random from its language's list: about 123 to
# 129 bits, as hard to guess as the 128 bits of a hex identifier, by any local user, since the
# service listens on the loopback address for all of them.
WORDS = _word_lists()
WORD_COUNT = 8
SECRET_ALPHABET = string.ascii_letters + string.digits
# The largest secret the service generates, as its help text states.
MAX_CREATE = 100

_DATA_PATH = re.compile(r"^(?P<prefix>.*?)/api/data(?P<rest>/.*)?$")
_COLLECT_PATH = re.compile(r"^(?P<prefix>.*?)/collect/(?P<id>.+)$")


@dataclasses.dataclass
class Stored:
    data: bytes
    once: bool = False
    words: bool = False
    lang: str = "en"
    client_version: str = ""


def raw_form(ident: str, data: bytes, once: bool = False) -> bytes:
    """The body of GET <prefix>/api/data/raw/<id>: the data as the service keeps it."""
    return json.dumps({"id": ident, "data": base64.b64encode(data).decode(), "once": once},
                      separators=(",", ":")).encode()


# ---------------------------------------------------------------------------------------------
# HTTP handling


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "tarnel-dev/1"
    timeout = 30

    @property
    def service(self) -> "DevService":
        return self.server.service  # type: ignore[attr-defined]

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        if self.service.verbose:
            sys.stderr.write("%s %s\n" % (self.address_string(), format % args))

    # -- replies --

    def send_head(self, status: int, length: Optional[int], reason: Optional[str] = None,
                  headers: tuple = ()) -> None:
        self.send_response(status, reason)
        for name, value in headers:
            self.send_header(name, value)
        if length is not None:
            self.send_header("Content-Length", str(length))
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()

    def send(self, status: int, body: bytes = b"", reason: Optional[str] = None,
             headers: tuple = ()) -> None:
        if status in (204, 304) or 100 <= status < 200:
            self.send_head(status, None, reason, headers)
            return
        self.send_head(status, len(body), reason, headers)
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_json(self, status: int, value) -> None:
        self.send(status, json.dumps(value, separators=(",", ":")).encode(),
                  headers=(("Content-Type", "application/json"),))

    def wait_for_hangup(self, limit: float) -> None:
        """Block until the client closes the connection, the service stops, or `limit` passes."""
        self.wfile.flush()
        end = time.monotonic() + limit
        sock = self.connection
        while not self.service.stopping.is_set() and time.monotonic() < end:
            try:
                readable, _, _ = select.select([sock], [], [], 0.1)
                if readable and not sock.recv(4096):
                    return
            except (OSError, ValueError):
                return

    # -- requests --

    def _read_body(self) -> bytes:
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _handle(self) -> None:
        body = self._read_body()
        self.service._record(Request(self.command, self.path, list(self.headers.items()), body,
                                     self.request_version))
        behaviour = self.service._take_rule(self.path)
        if behaviour is not None and behaviour(self):
            return
        self.service._api(self, body)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = _handle


# ---------------------------------------------------------------------------------------------
# HTTP/2

_h2 = None


def http2_available() -> bool:
    """Whether the h2 package can be imported, from this interpreter's own paths or, failing
    that, from the system's Debian Python packages (python3-h2 is pure Python)."""
    global _h2
    if _h2 is None:
        try:
            import h2.config  # noqa: F401
        except ImportError:
            debian = "/usr/lib/python3/dist-packages"
            if os.path.isdir(os.path.join(debian, "h2")) and debian not in sys.path:
                sys.path.append(debian)
        try:
            import h2.config
            import h2.connection
            import h2.events
            import h2.exceptions
            _h2 = h2
        except ImportError:
            _h2 = False
    return bool(_h2)


class _H2Exchange:
    """One request on an HTTP/2 connection, with the part of Handler's interface that the
    whole-reply behaviours and the data API use."""
    request_version = "HTTP/2"
    close_connection = False

    def __init__(self, service: "DevService", respond, stream_id: int, headers: list,
                 body: bytes):
        self.service = service
        self._respond = respond
        self.stream_id = stream_id
        pseudo = {name: value for name, value in headers if name.startswith(":")}
        self.command = pseudo.get(":method", "")
        self.path = pseudo.get(":path", "")
        self.regular_headers = [(name, value) for name, value in headers
                                if not name.startswith(":")]
        self.headers = email.message.Message()
        for name, value in self.regular_headers:
            self.headers[name] = value
        if "Host" not in self.headers and ":authority" in pseudo:
            self.headers["Host"] = pseudo[":authority"]
        self.body = body

    def send(self, status: int, body: bytes = b"", reason: Optional[str] = None,
             headers: tuple = ()) -> None:
        if status in (204, 304) or 100 <= status < 200 or self.command == "HEAD":
            body = b""
        self._respond(self.stream_id, status, headers, body)

    send_json = Handler.send_json


def _serve_http2(service: "DevService", sock: socket.socket) -> None:
    """Serves one HTTP/2 connection (after the TLS handshake, if any) until either side ends it."""
    h2 = _h2
    conn = h2.connection.H2Connection(
        h2.config.H2Configuration(client_side=False, header_encoding="utf-8"))
    conn.initiate_connection()
    requests: dict = {}  # stream id -> (headers, body so far)
    pending: dict = {}  # stream id -> reply body not yet sent (flow control)

    def respond(stream_id: int, status: int, headers: tuple, body: bytes) -> None:
        fields = [(":status", str(status)), ("server", Handler.server_version)]
        fields += [(name.lower(), value) for name, value in headers]
        fields.append(("content-length", str(len(body))))
        conn.send_headers(stream_id, fields, end_stream=not body)
        if body:
            pending[stream_id] = memoryview(body)

    def send_pending() -> None:
        for stream_id in list(pending):
            data = pending[stream_id]
            while data:
                size = min(conn.local_flow_control_window(stream_id), conn.max_outbound_frame_size,
                           len(data))
                if size <= 0:
                    break
                conn.send_data(stream_id, data[:size].tobytes())
                data = data[size:]
            if data:
                pending[stream_id] = data
            else:
                conn.end_stream(stream_id)
                del pending[stream_id]

    def handle(stream_id: int) -> None:
        headers, body = requests.pop(stream_id)
        exchange = _H2Exchange(service, respond, stream_id, headers, bytes(body))
        service._record(Request(exchange.command, exchange.path, exchange.regular_headers,
                                exchange.body, "HTTP/2"))
        behaviour = service._take_rule(exchange.path)
        if behaviour is not None and behaviour(exchange):
            return
        service._api(exchange, exchange.body)

    sock.settimeout(0.1)
    while not service.stopping.is_set():
        outgoing = conn.data_to_send()
        try:
            if outgoing:
                sock.sendall(outgoing)
            data = sock.recv(65536)
        except socket.timeout:
            continue
        except (OSError, ssl.SSLError):
            return
        if not data:
            return
        try:
            events = conn.receive_data(data)
        except h2.exceptions.ProtocolError:
            # Not HTTP/2 (an HTTP/1.1 request, say): the connection is ended with GOAWAY.
            try:
                sock.sendall(conn.data_to_send())
            except OSError:
                pass
            return
        for event in events:
            if isinstance(event, h2.events.RequestReceived):
                requests[event.stream_id] = (event.headers, bytearray())
            elif isinstance(event, h2.events.DataReceived):
                requests[event.stream_id][1].extend(event.data)
                conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            elif isinstance(event, h2.events.StreamEnded) and event.stream_id in requests:
                handle(event.stream_id)
            elif isinstance(event, h2.events.StreamReset):
                pending.pop(event.stream_id, None)
                requests.pop(event.stream_id, None)
            elif isinstance(event, h2.events.ConnectionTerminated):
                return
        send_pending()


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False

    def __init__(self, address, service: "DevService", tls: Optional[ssl.SSLContext],
                 http2: bool = False):
        self.service = service
        self.tls = tls
        self.http2 = http2
        if ":" in address[0]:
            self.address_family = socket.AF_INET6
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, in the connection's own thread, so that a client that
        # never completes it holds up nobody else.
        if self.tls is not None:
            request.settimeout(Handler.timeout)
            try:
                wrapped = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
            with wrapped:
                if self.http2 and wrapped.selected_alpn_protocol() == "h2":
                    _serve_http2(self.service, wrapped)
                else:
                    super().finish_request(wrapped, client_address)
            return
        if self.http2:
            _serve_http2(self.service, request)
            return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        if self.service.verbose:
            super().handle_error(request, client_address)


class BackgroundServer:
    """A socket server run in a thread of its own: start() serves, stop() sets `stopping` (which
    long-running handlers watch), shuts the server down and waits for the thread. Subclasses set
    `_server` and `stopping` in their constructor."""

    _server: socketserver.BaseServer
    stopping: threading.Event
    _thread: Optional[threading.Thread] = None

    def start(self):
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        self.stopping.set()
        self._server.shutdown()
        self._server.server_close()
        if self._thread is not None:
            self._thread.join()


class DevService(BackgroundServer):
    def __init__(self, host: str = "127.0.0.1", port: int = 0,
                 tls: Optional[tuple] = None, verbose: bool = False, http2: bool = False,
                 tls_versions: Optional[tuple] = None):
        """`tls` is (certificate file, key file) to serve HTTPS instead of plain HTTP.

        `host` may be an IPv6 address. With `http2`, HTTPS connections use HTTP/2 when the client
        offers it, and plain connections speak nothing but HTTP/2. `tls_versions` is the
        (lowest, highest) ssl.TLSVersion to accept; versions below 1.2 are enabled for real, at
        the lowest security level."""
        if http2 and not http2_available():
            raise RuntimeError("HTTP/2 needs the h2 package (Debian: python3-h2)")
        self.host = host
        self.verbose = verbose
        self.stopping = threading.Event()
        self._lock = threading.Lock()
        self._requests: list = []
        self._rules: list = []
        self._store: dict = {}
        context = None
        if tls is not None:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            if tls_versions is not None:
                lowest, highest = tls_versions
                if lowest < ssl.TLSVersion.TLSv1_2:
                    context.set_ciphers("DEFAULT:@SECLEVEL=0")
                with warnings.catch_warnings():  # the old versions are wanted here
                    warnings.simplefilter("ignore", DeprecationWarning)
                    context.minimum_version, context.maximum_version = lowest, highest
            if http2:
                context.set_alpn_protocols(["h2", "http/1.1"])
        self.scheme = "https" if tls is not None else "http"
        self._server = _Server((host, port), self, context, http2)
        self.port = self._server.server_address[1]

    @property
    def base_url(self) -> str:
        host = f"[{self.host}]" if ":" in self.host else self.host
        return f"{self.scheme}://{host}:{self.port}"

    # -- control --

    def on(self, behaviour: Behaviour, path: Optional[str] = None,
           times: Optional[int] = None) -> None:
        """Apply `behaviour` to requests whose target is exactly `path` (any request when None),
        for the next `times` such requests (all of them when None). Rules are tried in the order
        they were added."""
        with self._lock:
            self._rules.append(_Rule(behaviour, path, times))

    @property
    def requests(self) -> list:
        with self._lock:
            return list(self._requests)

    def store_data(self, ident: str, data: bytes, once: bool = False) -> None:
        with self._lock:
            self._store[ident] = Stored(data, once)

    def stored(self, ident: str) -> Optional[Stored]:
        with self._lock:
            return self._store.get(ident)

    def reset(self) -> None:
        with self._lock:
            self._rules.clear()
            self._requests.clear()
            self._store.clear()

    # -- internals --

    def _record(self, request: Request) -> None:
        with self._lock:
            self._requests.append(request)

    def _take_rule(self, target: str) -> Optional[Behaviour]:
        with self._lock:
            for rule in self._rules:
                if rule.path is not None and rule.path != target:
                    continue
                if rule.times is not None:
                    if rule.times <= 0:
                        continue
                    rule.times -= 1
                return rule.behaviour
        return None

    def _fetch(self, ident: str) -> Optional[Stored]:
        with self._lock:
            entry = self._store.get(ident)
            if entry is not None and entry.once:
                del self._store[ident]
            return entry

    def _api(self, handler: Handler, body: bytes) -> None:
        path = urllib.parse.unquote(urllib.parse.urlsplit(handler.path).path)
        match = _DATA_PATH.match(path)
        if match is not None:
            rest = match.group("rest")
            if not rest or rest == "/":
                if handler.command == "POST":
                    self._create(handler, body, match.group("prefix"))
                else:
                    handler.send(405, b"method not allowed\n", headers=(("Allow", "POST"),))
                return
            if handler.command != "GET":
                handler.send(405, b"method not allowed\n", headers=(("Allow", "GET"),))
                return
            ident = rest[1:]
            raw = ident.startswith("raw/")
            if raw:
                ident = ident[len("raw/"):]
            entry = self._fetch(ident)
            if entry is None:
                handler.send(404, b"not found\n")
            elif raw:
                handler.send(200, raw_form(ident, entry.data, entry.once),
                             headers=(("Content-Type", "application/json"),))
            else:
                handler.send(200, entry.data)
            return
        match = _COLLECT_PATH.match(path)
        if match is not None and handler.command == "GET":
            entry = self._fetch(match.group("id"))
            if entry is None:
                handler.send(404, b"not found\n")
            else:
                handler.send(200, entry.data)
            return
        handler.send(404, b"not found\n")

    def _create(self, handler: Handler, body: bytes, prefix: str) -> None:
        try:
            request = json.loads(body)
            if not isinstance(request, dict):
                raise ValueError("not an object")
        except ValueError:
            handler.send(400, b"malformed request\n")
            return
        create = request.get("create")
        data_value = request.get("data_value")
        if isinstance(create, int) and not isinstance(create, bool) and create >= 1:
            if create > MAX_CREATE:
                handler.send(400, b"create must be between 1 and %d\n" % MAX_CREATE)
                return
            data = "".join(secrets.choice(SECRET_ALPHABET) for _ in range(create)).encode()
        elif isinstance(data_value, str) and data_value:
            data = data_value.encode("utf-8", "surrogatepass")
        else:
            handler.send(400, b"no data\n")
            return
        once = request.get("once") is True
        words = request.get("words") is True
        lang = request.get("lang") if request.get("lang") in WORDS else "en"
        version = request.get("client_version")
        with self._lock:
            while True:
                if words:
                    ident = "-".join(secrets.choice(WORDS[lang]) for _ in range(WORD_COUNT))
                else:
                    ident = secrets.token_hex(16)
                if ident not in self._store:
                    break
            self._store[ident] = Stored(data, once, words, lang,
                                        version if isinstance(version, str) else "")
        host = handler.headers.get("Host") or f"{self.host}:{self.port}"
        handler.send_json(201, {
            "id": ident,
            "url": f"{self.scheme}://{host}{prefix}/collect/{urllib.parse.quote(ident)}",
            "expires": "after the first read" if once else "in 24 hours",
            "encryption": {"algorithm": "aes-256", "mode": "gcm"},
            "scrypt": {"salt": base64.b64encode(os.urandom(8)).decode(), "n": 32768, "r": 8,
                       "p": 1, "key_length": 32},
        })


# ---------------------------------------------------------------------------------------------
# Certificates


@dataclasses.dataclass
class Pki:
    directory: str
    ca: str  # the certificate authority, for SSL_CERT_FILE
    ca_dir: str  # a directory with the authority under its hash name, for SSL_CERT_DIR
    server_cert: str  # for 127.0.0.1, localhost, svc.invalid and *.invalid
    server_key: str
    other_ca: str  # an authority that signed nothing the service presents
    wrong_name_cert: str  # signed by `ca`, but only for wrong-name.invalid
    wrong_name_key: str
    expired_cert: str = ""  # signed by `ca` for the service's names, valid only in January 2020
    expired_key: str = ""
    self_signed_cert: str = ""  # for the service's names, signed by its own key
    self_signed_key: str = ""
    cn_only_cert: str = ""  # signed by `ca`, with the subject CN=localhost and no subjectAltName
    cn_only_key: str = ""


def _openssl(*args: str, cwd: str) -> str:
    return subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True,
                          text=True).stdout


def _make_ca(directory: str, name: str) -> None:
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.pem", "-days", "2",
             "-subj", f"/CN=tarnel test authority {name}",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)


def _make_leaf(directory: str, name: str, alt_names: str,
               common_name: Optional[str] = None) -> None:
    """A leaf signed by `ca`; without `alt_names`, one that has no subjectAltName at all."""
    with open(os.path.join(directory, f"{name}.ext"), "w") as ext:
        ext.write("basicConstraints=critical,CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n"
                  "subjectKeyIdentifier=hash\n"
                  "authorityKeyIdentifier=keyid\n"
                  + (f"subjectAltName={alt_names}\n" if alt_names else ""))
    _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj",
             f"/CN={common_name or name}", cwd=directory)
    _openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-days", "2",
             "-extfile", f"{name}.ext", "-out", f"{name}.pem", cwd=directory)


_SERVICE_NAMES = ("IP:127.0.0.1,IP:::1,DNS:localhost,DNS:svc.invalid,DNS:proxied.invalid,"
                  "DNS:*.invalid")

_CA_CONFIG = """\
[ca]
default_ca = test_ca
[test_ca]
database = index.txt
serial = serial.txt
new_certs_dir = .
default_md = sha256
policy = any_name
unique_subject = no
[any_name]
commonName = supplied
"""


def _make_expired_leaf(directory: str, name: str, alt_names: str) -> None:
    """A leaf signed by `ca` whose whole validity lies in the past."""
    _make_leaf(directory, name, alt_names)  # for the key, the request and the extensions
    with open(os.path.join(directory, "ca.cnf"), "w") as config:
        config.write(_CA_CONFIG)
    open(os.path.join(directory, "index.txt"), "w").close()
    with open(os.path.join(directory, "serial.txt"), "w") as serial:
        serial.write(os.urandom(8).hex() + "\n")
    _openssl("ca", "-batch", "-notext", "-config", "ca.cnf", "-cert", "ca.pem",
             "-keyfile", "ca.key", "-in", f"{name}.csr", "-extfile", f"{name}.ext",
             "-startdate", "20200101000000Z", "-enddate", "20200201000000Z",
             "-out", f"{name}.pem", cwd=directory)


def _make_self_signed(directory: str, name: str, alt_names: str) -> None:
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.pem", "-days", "2",
             "-subj", f"/CN={name}", "-addext", f"subjectAltName={alt_names}",
             "-addext", "extendedKeyUsage=serverAuth", cwd=directory)


def make_pki(directory: str) -> Pki:
    """Creates a certificate authority and the service's certificates in `directory`."""
    _make_ca(directory, "ca")
    _make_ca(directory, "other-ca")
    _make_leaf(directory, "server", _SERVICE_NAMES)
    _make_leaf(directory, "wrong-name", "DNS:wrong-name.invalid")
    _make_expired_leaf(directory, "expired", _SERVICE_NAMES)
    _make_self_signed(directory, "self-signed", _SERVICE_NAMES)
    _make_leaf(directory, "cn-only", "", common_name="localhost")
    ca_dir = os.path.join(directory, "certs")
    os.mkdir(ca_dir)
    ca_hash = _openssl("x509", "-hash", "-noout", "-in", "ca.pem", cwd=directory).strip()
    shutil.copy(os.path.join(directory, "ca.pem"), os.path.join(ca_dir, f"{ca_hash}.0"))
    path = lambda name: os.path.join(directory, name)  # noqa: E731
    return Pki(directory, path("ca.pem"), ca_dir, path("server.pem"), path("server.key"),
               path("other-ca.pem"), path("wrong-name.pem"), path("wrong-name.key"),
               path("expired.pem"), path("expired.key"), path("self-signed.pem"),
               path("self-signed.key"), path("cn-only.pem"), path("cn-only.key"))


# ---------------------------------------------------------------------------------------------


class _Stopped(Exception):
    """Raised in the main thread by SIGTERM, SIGINT (Ctrl-C) or SIGHUP."""


_STOP_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def _stop(signum, frame) -> None:  # noqa: ARG001 - the signal module's interface
    # Later signals are ignored, so that nothing interrupts the cleanup this one starts.
    for other in _STOP_SIGNALS:
        signal.signal(other, signal.SIG_IGN)
    raise _Stopped()


def main() -> int:
    parser = argparse.ArgumentParser(description="Serve the tarnel data API locally.")
    parser.add_argument("--port", type=int, default=0, help="port (default: any free port)")
    parser.add_argument("--host", default="127.0.0.1", help="address to bind")
    parser.add_argument("--tls", action="store_true",
                        help="serve HTTPS with a certificate authority made on the spot, in a "
                        "temporary directory that is removed when the service stops")
    parser.add_argument("--cert", help="certificate file for HTTPS (with --key)")
    parser.add_argument("--key", help="key file for HTTPS (with --cert)")
    parser.add_argument("-v", "--verbose", action="store_true", help="log every request")
    parser.add_argument("--background", action="store_true",
                        help="return once the service listens, leaving it serving in a process "
                        "of its own; prints how to stop it")
    options = parser.parse_args()
    if bool(options.cert) != bool(options.key):
        parser.error("--cert and --key go together")

    # SIGINT is taken even where it was ignored (a background job of a script): the service is
    # meant to be stopped with it.
    for signum in _STOP_SIGNALS:
        signal.signal(signum, _stop)
    pki_dir = None
    service = None
    try:
        tls = (options.cert, options.key) if options.cert else None
        if tls is None and options.tls:
            # The authority's key is in here: it goes when the service stops, however it stops.
            pki_dir = tempfile.mkdtemp(prefix="tarnel-dev-")
            try:
                pki = make_pki(pki_dir)
            except FileNotFoundError:
                print("dev_service.py: --tls makes its certificate authority with the openssl "
                      "command, which is not installed (Debian: openssl)", file=sys.stderr)
                return 1
            except subprocess.CalledProcessError as error:
                said = (error.stderr or "").strip().splitlines()
                print(f"dev_service.py: openssl {error.cmd[1]} failed making the certificate "
                      f"authority (status {error.returncode})" + (f": {said[-1]}" if said else ""),
                      file=sys.stderr)
                return 1
            tls = (pki.server_cert, pki.server_key)
        elif tls is not None:
            try:
                ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER).load_cert_chain(*tls)
            except OSError as error:
                print(f"dev_service.py: cannot use --cert {options.cert} with --key "
                      f"{options.key}: {error.strerror or error}", file=sys.stderr)
                return 1
        try:
            # Listens from here on: connections wait in the backlog until it serves.
            service = DevService(options.host, options.port, tls, verbose=options.verbose)
        except OSError as error:
            print(f"dev_service.py: cannot serve on {options.host} port {options.port}: "
                  f"{error.strerror or error}", file=sys.stderr)
            return 1
        lines = [service.base_url]
        if pki_dir is not None:
            ca = os.path.join(pki_dir, "ca.pem")
            lines += ["# the service's certificate authority, for tarnel and for curl (the",
                      f"# directory {pki_dir} is removed when the service stops):",
                      f"export SSL_CERT_FILE={ca}",
                      f"export CURL_CA_BUNDLE={ca}"]
        if options.background:
            child = os.fork()  # before any thread starts
            if child != 0:
                # What remains to stop and remove belongs to the child now.
                service._server.socket.close()
                service = pki_dir = None
                lines.append(f"# serving in the background; stop it with: kill {child}")
                print("\n".join(lines), flush=True)
                return 0
            # Nothing of the caller's standard input and output is held: a caller that reads
            # the output to its end, as $(...) does, is not kept waiting.
            devnull = os.open(os.devnull, os.O_RDWR)
            os.dup2(devnull, 0)
            os.dup2(devnull, 1)
            os.close(devnull)
        # The service's threads never take the stop signals: one taken there would leave the main
        # thread asleep below, not knowing. Any that came meanwhile arrive at the unblocking.
        signal.pthread_sigmask(signal.SIG_BLOCK, _STOP_SIGNALS)
        try:
            service.start()
        finally:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, _STOP_SIGNALS)
        if not options.background:
            try:
                print("\n".join(lines), flush=True)
            except BrokenPipeError:
                pass  # nobody reads any more; serve all the same
        threading.Event().wait()
    except _Stopped:
        pass
    finally:
        for signum in _STOP_SIGNALS:
            signal.signal(signum, signal.SIG_IGN)
        if service is not None:
            service.stop()
        if pki_dir is not None:
            shutil.rmtree(pki_dir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
