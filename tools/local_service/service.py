# SPDX-License-Identifier: Apache-2.0
"""The development service: the data API served over HTTP/1.1 and HTTP/2, plain or under TLS,
with every request recorded and the misbehaviours a test asks for.

The end-to-end tests run it in a thread of their own process:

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

The behaviours are those of faults; HTTP/2 needs the h2 package (see http2_available())."""

from __future__ import annotations

import dataclasses
import http.server
import select
import socket
import socketserver
import ssl
import sys
import threading
import time
import warnings
from typing import Optional

from .http2 import Exchange as Http2Exchange, available as http2_available
from .http2 import serve as serve_http2
from .api import DataApi, Stored
from .faults import Behaviour, Rules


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


class Handler(http.server.BaseHTTPRequestHandler):
    """One HTTP/1.x connection, with what the behaviours that write to it themselves use."""
    protocol_version = "HTTP/1.1"
    server_version = Http2Exchange.server_version
    timeout = 30

    @property
    def service(self) -> "DevService":
        return self.server.service  # type: ignore[attr-defined]

    @property
    def stopping(self) -> threading.Event:
        return self.service.stopping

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
        self.service.answer(self, Request(self.command, self.path, list(self.headers.items()),
                                          body, self.request_version))

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = _handle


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
                    serve_http2(wrapped, self.service.open_stream, self.service.stopping)
                else:
                    super().finish_request(wrapped, client_address)
            return
        if self.http2:
            serve_http2(request, self.service.open_stream, self.service.stopping)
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

    def hand_over(self) -> None:
        """Closes this process's copy of the listening socket, for the parent of a forked child
        that serves it."""
        self._server.socket.close()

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
        self._rules = Rules()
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
        self._data = DataApi(self.scheme, f"{host}:{self.port}")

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
        self._rules.add(behaviour, path, times)

    @property
    def requests(self) -> list:
        with self._lock:
            return list(self._requests)

    def store_data(self, ident: str, data: bytes, once: bool = False) -> None:
        self._data.store(ident, data, once)

    def stored(self, ident: str) -> Optional[Stored]:
        return self._data.stored(ident)

    def reset(self) -> None:
        self._rules.clear()
        with self._lock:
            self._requests.clear()
        self._data.clear()

    # -- serving --

    def answer(self, exchange, request: Request) -> None:
        """Records `request`, then answers it as a rule says or else through the data API."""
        with self._lock:
            self._requests.append(request)
        behaviour = self._rules.take(request.target)
        if behaviour is not None and behaviour(exchange):
            return
        self._data.answer(exchange, request.body)

    def open_stream(self, exchange: Http2Exchange):
        """Every HTTP/2 request is read whole, then answered as an HTTP/1.1 one is."""
        return self._answer_stream

    def _answer_stream(self, exchange: Http2Exchange) -> None:
        self.answer(exchange, Request(exchange.command, exchange.path, exchange.regular_headers,
                                      bytes(exchange.body), exchange.request_version))

