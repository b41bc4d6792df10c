# SPDX-License-Identifier: Apache-2.0
"""A small forward proxy for the end-to-end tests.

It serves plain-http requests in absolute form (GET http://host:port/path) and CONNECT tunnels
for https, records what it was asked, and sends everything for a host name under ".invalid" to
127.0.0.1 on the same port, so that tests can address the local service by a name that the
client will proxy (loopback addresses and localhost never are). Other hosts are refused with 502.
"""

from __future__ import annotations

import dataclasses
import select
import socket
import socketserver
import threading
import urllib.parse
from typing import Optional

from local_service.service import BackgroundServer


@dataclasses.dataclass
class ProxyRequest:
    method: str
    target: str  # as sent: an absolute URL, or host:port for CONNECT
    headers: list  # (name, value) pairs

    def header(self, name: str) -> Optional[str]:
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


def _upstream_host(host: str) -> Optional[str]:
    host = host.lower()
    if host.endswith(".invalid"):
        return "127.0.0.1"
    if host in ("127.0.0.1", "localhost"):
        return "127.0.0.1"
    return None


def _split_host_port(authority: str, default_port: int) -> tuple:
    host, sep, port = authority.rpartition(":")
    if not sep or not port.isdigit():
        return authority, default_port
    return host.strip("[]"), int(port)


_HOP_BY_HOP = {"connection", "keep-alive", "proxy-connection", "proxy-authorization",
               "proxy-authenticate", "te", "trailer", "upgrade"}


class _Handler(socketserver.StreamRequestHandler):
    timeout = 30

    def handle(self) -> None:
        line = self.rfile.readline(65537).decode("latin-1").rstrip("\r\n")
        parts = line.split(" ")
        if len(parts) != 3:
            return
        method, target, _ = parts
        headers = []
        while True:
            header = self.rfile.readline(65537).decode("latin-1").rstrip("\r\n")
            if not header:
                break
            name, _, value = header.partition(":")
            headers.append((name.strip(), value.strip()))
        proxy: ForwardProxy = self.server.proxy  # type: ignore[attr-defined]
        proxy._record(ProxyRequest(method, target, headers))
        if method == "CONNECT":
            self._tunnel(target)
        else:
            self._forward(method, target, headers)

    def _refuse(self, status: str) -> None:
        self.wfile.write(f"HTTP/1.1 {status}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                         .encode())

    def _connect(self, host: str, port: int) -> Optional[socket.socket]:
        address = _upstream_host(host)
        if address is None:
            self._refuse("502 Bad Gateway")
            return None
        try:
            return socket.create_connection((address, port), timeout=10)
        except OSError:
            self._refuse("502 Bad Gateway")
            return None

    def _tunnel(self, authority: str) -> None:
        host, port = _split_host_port(authority, 443)
        upstream = self._connect(host, port)
        if upstream is None:
            return
        with upstream:
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            self._pipe(self.connection, upstream)

    def _forward(self, method: str, target: str, headers: list) -> None:
        url = urllib.parse.urlsplit(target)
        if url.scheme != "http" or not url.netloc:
            self._refuse("400 Bad Request")
            return
        host, port = _split_host_port(url.netloc.rpartition("@")[2], 80)
        upstream = self._connect(host, port)
        if upstream is None:
            return
        length = 0
        for name, value in headers:
            if name.lower() == "content-length":
                length = int(value)
        body = self.rfile.read(length) if length else b""
        path = (url.path or "/") + (f"?{url.query}" if url.query else "")
        head = [f"{method} {path} HTTP/1.1"]
        head += [f"{name}: {value}" for name, value in headers
                 if name.lower() not in _HOP_BY_HOP]
        head.append("Connection: close")
        with upstream:
            upstream.sendall(("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body)
            self._pipe(upstream, self.connection, one_way=True)
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _pipe(self, a: socket.socket, b: socket.socket, one_way: bool = False) -> None:
        """Copies a to b (and b to a unless `one_way`) until one side closes."""
        stopping = self.server.proxy.stopping  # type: ignore[attr-defined]
        sources = [a] if one_way else [a, b]
        while not stopping.is_set():
            readable, _, _ = select.select(sources, [], [], 0.1)
            for source in readable:
                try:
                    data = source.recv(65536)
                except OSError:
                    return
                if not data:
                    return
                (b if source is a else a).sendall(data)


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


class ForwardProxy(BackgroundServer):
    def __init__(self):
        self.stopping = threading.Event()
        self._lock = threading.Lock()
        self._requests: list = []
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.proxy = self  # type: ignore[attr-defined]
        self.port = self._server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"

    @property
    def requests(self) -> list:
        with self._lock:
            return list(self._requests)

    def reset(self) -> None:
        with self._lock:
            self._requests.clear()

    def _record(self, request: ProxyRequest) -> None:
        with self._lock:
            self._requests.append(request)
