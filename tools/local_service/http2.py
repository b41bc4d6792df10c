# SPDX-License-Identifier: Apache-2.0
"""The HTTP/2 server: one connection's h2 state machine and socket, its requests as exchanges,
and the loop that serves it. The development service answers its requests through the data API;
the end-to-end tests' hostile peer (tests/e2e/h2_peer.py) answers them with frames that break the
protocol's rules, through the same connection.

It needs the h2 package (see available())."""

from __future__ import annotations

import email.message
import os
import select
import socket
import ssl
import sys
import threading
from typing import Callable, Optional

_h2 = None


def available() -> bool:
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


class Connection:
    """The h2 state machine and the socket, with frames that the state machine would refuse to
    send written beside it. Whole replies wait for the client's flow-control windows; head(),
    data() and the raw frames go out at once."""

    def __init__(self, sock: socket.socket):
        self.sock = sock
        self.conn = _h2.connection.H2Connection(
            _h2.config.H2Configuration(client_side=False, header_encoding="utf-8"))
        self.closing = False  # a hostile reply has ended the connection
        self._pending: dict = {}  # stream id -> reply body not yet sent

    def flush(self) -> None:
        data = self.conn.data_to_send()
        if data:
            self.sock.sendall(data)

    def raw(self, frame) -> None:
        self.flush()
        self.sock.sendall(frame.serialize())

    def head(self, stream: int, length: Optional[int] = None, extra=(), end: bool = False,
             status: int = 200) -> None:
        fields = [(":status", str(status))] + list(extra)
        if length is not None:
            fields.append(("content-length", str(length)))
        self.conn.send_headers(stream, fields, end_stream=end)

    def data(self, stream: int, data: bytes, end: bool = False) -> None:
        """`data` in frames of 16 KiB, which must fit in the client's windows."""
        for at in range(0, len(data), 16384):
            last = at + 16384 >= len(data)
            self.conn.send_data(stream, data[at:at + 16384], end_stream=end and last)
        if not data and end:
            self.conn.end_stream(stream)
        self.flush()

    def respond(self, stream: int, status: int, headers: tuple, body: bytes,
                server: str) -> None:
        """A whole reply, its body sent as the client's windows allow."""
        fields = [("server", server)] + [(name.lower(), value) for name, value in headers]
        self.head(stream, len(body), fields, end=not body, status=status)
        if body:
            self._pending[stream] = memoryview(body)

    def send_pending(self) -> None:
        conn = self.conn
        for stream in list(self._pending):
            data = self._pending[stream]
            while data:
                size = min(conn.local_flow_control_window(stream), conn.max_outbound_frame_size,
                           len(data))
                if size <= 0:
                    break
                conn.send_data(stream, data[:size].tobytes())
                data = data[size:]
            if data:
                self._pending[stream] = data
            else:
                conn.end_stream(stream)
                del self._pending[stream]
        self.flush()

    def forget(self, stream: int) -> None:
        self._pending.pop(stream, None)


class Exchange:
    """One request on a connection: what the data API and the whole-reply behaviours use."""
    request_version = "HTTP/2"
    close_connection = False
    server_version = "tarnel-dev/1"

    def __init__(self, connection: Connection, stream_id: int, headers: list,
                 stopping: threading.Event):
        self.connection = connection
        self.stream_id = stream_id
        self.stopping = stopping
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
        self.body = bytearray()

    def send(self, status: int, body: bytes = b"", reason: Optional[str] = None,
             headers: tuple = ()) -> None:
        if status in (204, 304) or 100 <= status < 200 or self.command == "HEAD":
            body = b""
        self.connection.respond(self.stream_id, status, headers, body, self.server_version)


# Called with each request once its head has come: returns what answers it once it has ended,
# or None to leave it unanswered and its body unread (its flow-control window never reopens).
Opener = Callable[[Exchange], Optional[Callable[[Exchange], None]]]


def _readable(sock: socket.socket, timeout: float) -> bool:
    if isinstance(sock, ssl.SSLSocket) and sock.pending():
        return True
    return bool(select.select([sock], [], [], timeout)[0])


def serve(sock: socket.socket, opened: Opener, stopping: threading.Event) -> None:
    """Serves one HTTP/2 connection (after the TLS handshake, if any) until either side ends it
    or `stopping` is set; the caller closes the socket."""
    h2 = _h2
    connection = Connection(sock)
    requests: dict = {}  # stream id -> (exchange, what answers it)
    try:
        connection.conn.initiate_connection()
        connection.flush()
        while not connection.closing and not stopping.is_set():
            if not _readable(sock, 0.1):
                continue
            data = sock.recv(65536)
            if not data:
                return
            try:
                events = connection.conn.receive_data(data)
            except h2.exceptions.ProtocolError:
                # Not HTTP/2 (an HTTP/1.1 request, say): the connection is ended with GOAWAY.
                connection.flush()
                return
            for event in events:
                if isinstance(event, h2.events.RequestReceived):
                    exchange = Exchange(connection, event.stream_id, event.headers, stopping)
                    answer = opened(exchange)
                    if answer is not None:
                        requests[event.stream_id] = (exchange, answer)
                elif isinstance(event, h2.events.DataReceived):
                    if event.stream_id in requests:
                        requests[event.stream_id][0].body.extend(event.data)
                        connection.conn.acknowledge_received_data(event.flow_controlled_length,
                                                                  event.stream_id)
                elif isinstance(event, h2.events.StreamEnded) and event.stream_id in requests:
                    exchange, answer = requests.pop(event.stream_id)
                    answer(exchange)
                elif isinstance(event, h2.events.StreamReset):
                    connection.forget(event.stream_id)
                    requests.pop(event.stream_id, None)
                elif isinstance(event, h2.events.ConnectionTerminated):
                    return
                if connection.closing:
                    break
            if not connection.closing:
                connection.send_pending()
    except (OSError, ssl.SSLError, h2.exceptions.ProtocolError):
        pass
    finally:
        if connection.closing:
            # A reply that ends the connection: whatever the client still sends is read before
            # the socket closes, so that the close is a FIN after every byte sent, never a reset
            # that could discard them on the client's side before it reads them.
            try:
                sock.shutdown(socket.SHUT_WR)
                sock.settimeout(30)
                while sock.recv(65536):
                    pass
            except (OSError, ssl.SSLError):
                pass
