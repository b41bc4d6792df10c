#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""An HTTP/2 peer over TLS that misbehaves on purpose, for the end-to-end tests.

    /usr/bin/python3 h2_peer.py CERT KEY

It listens on a free port of 127.0.0.1, prints "port N" once it accepts connections, and serves
until it is terminated. The first segment of a request's path names the case (see CASES): a
client whose base URL is https://127.0.0.1:N/rst-cancel asks for GET /rst-cancel/api/data/abc.
Every case that sends a body sends BODY, or a part of it.

It is run by the system's interpreter, which sees Debian's python3-h2.
"""

import socket
import ssl
import sys
import threading

import h2.config
import h2.connection
import h2.errors
import h2.events
import h2.exceptions
from hyperframe.frame import DataFrame, GoAwayFrame, RstStreamFrame

BODY = b"0123456789" * 3000
HALF = BODY[: len(BODY) // 2]
NO_ERROR = h2.errors.ErrorCodes.NO_ERROR
CANCEL = h2.errors.ErrorCodes.CANCEL
INTERNAL_ERROR = h2.errors.ErrorCodes.INTERNAL_ERROR


class Peer:
    """One connection: the h2 state machine and the socket, with frames that the state machine
    would refuse to send written beside it."""

    def __init__(self, sock):
        self.sock = sock
        self.conn = h2.connection.H2Connection(
            h2.config.H2Configuration(client_side=False, header_encoding="utf-8"))
        self.closing = False  # the case has ended the connection

    def flush(self):
        data = self.conn.data_to_send()
        if data:
            self.sock.sendall(data)

    def raw(self, frame):
        self.flush()
        self.sock.sendall(frame.serialize())

    def head(self, stream, length=None, extra=(), end=False):
        fields = [(":status", "200")] + list(extra)
        if length is not None:
            fields.append(("content-length", str(length)))
        self.conn.send_headers(stream, fields, end_stream=end)

    def data(self, stream, data, end=False):
        # Within the client's windows, which are far larger than BODY.
        for at in range(0, len(data), 16384):
            last = at + 16384 >= len(data)
            self.conn.send_data(stream, data[at:at + 16384], end_stream=end and last)
        if not data and end:
            self.conn.end_stream(stream)
        self.flush()

    def goaway(self, last_stream, code=NO_ERROR):
        frame = GoAwayFrame(0)
        frame.last_stream_id = last_stream
        frame.error_code = code
        self.raw(frame)

    def rst(self, stream, code):
        frame = RstStreamFrame(stream)
        frame.error_code = code
        self.raw(frame)


def whole(length=True):
    def case(peer, stream):
        peer.head(stream, len(BODY) if length else None)
        peer.data(stream, BODY, end=True)
    return case


def reset_mid_body(code, length):
    """Half the body, then RST_STREAM with `code`, without END_STREAM."""
    def case(peer, stream):
        peer.head(stream, len(BODY) if length else None)
        peer.data(stream, HALF)
        peer.rst(stream, code)
    return case


def end_then_reset(peer, stream):
    """The whole reply, then RST_STREAM(NO_ERROR) on the ended stream."""
    whole(False)(peer, stream)
    peer.rst(stream, NO_ERROR)


def trailers(peer, stream):
    peer.head(stream, None, extra=[("trailer", "x-checksum")])
    peer.data(stream, BODY)
    peer.conn.send_headers(stream, [("x-checksum", "abc")], end_stream=True)
    peer.flush()


def continuation(peer, stream):
    """A header block of about 48 KiB: one HEADERS frame and CONTINUATION frames."""
    filler = [(f"x-filler-{n}", f"{n:04d}" * 250) for n in range(48)]
    peer.head(stream, len(BODY), extra=filler)
    peer.data(stream, BODY, end=True)


def goaway_then_reply(peer, stream):
    """A graceful shutdown that covers the request: the reply still comes, whole."""
    peer.goaway(stream)
    whole()(peer, stream)


def reply_then_goaway(peer, stream):
    whole()(peer, stream)
    peer.goaway(stream)


def goaway_refusing(peer, stream):
    """GOAWAY that leaves the request unprocessed, and the connection closed."""
    peer.goaway(0)
    peer.closing = True


def goaway_mid_body(peer, stream):
    peer.head(stream, None)
    peer.data(stream, HALF)
    peer.goaway(stream, INTERNAL_ERROR)
    peer.closing = True


def cut_in_last_frame(peer, stream):
    """Half the body, then the first half of a DATA frame that carries END_STREAM and the rest,
    and the connection closed: the frame that would have ended the stream never arrives whole."""
    peer.head(stream, None)
    peer.data(stream, HALF)
    frame = DataFrame(stream, BODY[len(HALF):], flags=["END_STREAM"])
    serialized = frame.serialize()
    peer.flush()
    peer.sock.sendall(serialized[: len(serialized) // 2])
    peer.closing = True


def length_mismatch(extra):
    """Content-Length of BODY, with `extra` bytes more (or fewer, when negative) sent."""
    def case(peer, stream):
        peer.head(stream, len(BODY))
        peer.data(stream, BODY + BODY[:extra] if extra > 0 else BODY[:extra], end=True)
    return case


def stalled_window(peer, stream):
    """Nothing: the request body's data is never acknowledged, so the client's flow-control
    window stays shut once it is used up."""


CASES = {
    "whole": whole(),
    "whole-no-length": whole(False),
    "trailers": trailers,
    "continuation": continuation,
    "end-then-reset": end_then_reset,
    "goaway-then-reply": goaway_then_reply,
    "reply-then-goaway": reply_then_goaway,
    "goaway-refusing": goaway_refusing,
    "goaway-mid-body": goaway_mid_body,
    "cut-in-last-frame": cut_in_last_frame,
    "longer-than-length": length_mismatch(100),
    "shorter-than-length": length_mismatch(-100),
    "stalled-window": stalled_window,
}
for _code in (NO_ERROR, CANCEL, INTERNAL_ERROR):
    for _length in (True, False):
        _name = f"reset-{_code.name.lower().replace('_', '-')}" + ("" if _length else "-no-length")
        CASES[_name] = reset_mid_body(_code, _length)


def case_of(headers):
    path = dict(headers).get(":path", "")
    return CASES.get(path.split("/")[1] if path.count("/") > 1 else "")


def serve(raw_sock, context):
    try:
        sock = context.wrap_socket(raw_sock, server_side=True)
    except (OSError, ssl.SSLError):
        raw_sock.close()
        return
    peer = Peer(sock)
    acknowledged = {}  # stream id -> whether its request data is acknowledged
    pending = {}  # stream id -> the case that answers once the request has ended
    try:
        peer.conn.initiate_connection()
        peer.flush()
        while not peer.closing:
            data = sock.recv(65536)
            if not data:
                break
            for event in peer.conn.receive_data(data):
                if isinstance(event, h2.events.RequestReceived):
                    case = case_of(event.headers)
                    acknowledged[event.stream_id] = case is not stalled_window
                    if case is stalled_window:
                        continue
                    if case is None:
                        peer.conn.send_headers(event.stream_id, [(":status", "404")],
                                               end_stream=True)
                    else:
                        pending[event.stream_id] = case
                elif isinstance(event, h2.events.DataReceived):
                    if acknowledged.get(event.stream_id):
                        peer.conn.acknowledge_received_data(event.flow_controlled_length,
                                                            event.stream_id)
                elif isinstance(event, h2.events.StreamEnded):
                    case = pending.pop(event.stream_id, None)
                    if case is not None:
                        case(peer, event.stream_id)
                if peer.closing:
                    break
            if not peer.closing:
                peer.flush()
    except (OSError, ssl.SSLError, h2.exceptions.ProtocolError):
        pass
    finally:
        if peer.closing:
            # A case that ends the connection: whatever the client still sends is read before the
            # socket closes, so that the close is a FIN after every byte sent, never a reset
            # that could discard them on the client's side before it reads them.
            try:
                sock.shutdown(socket.SHUT_WR)
                sock.settimeout(30)
                while sock.recv(65536):
                    pass
            except (OSError, ssl.SSLError):
                pass
        sock.close()


def main():
    cert, key = sys.argv[1:3]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.set_alpn_protocols(["h2"])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(f"port {listener.getsockname()[1]}", flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, context), daemon=True).start()


if __name__ == "__main__":
    main()
