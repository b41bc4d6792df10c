#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""An HTTP/2 peer over TLS that misbehaves on purpose, for the end-to-end tests: the development
service's HTTP/2 server, with each request answered by one of the cases below in place of the
data API.

    /usr/bin/python3 h2_peer.py CERT KEY

It listens on a free port of 127.0.0.1, prints "port N" once it accepts connections, and serves
until it is terminated. The first segment of a request's path names the case (see CASES): a
client whose base URL is https://127.0.0.1:N/rst-cancel asks for GET /rst-cancel/api/data/abc.
Every case that sends a body sends BODY, or a part of it. A case writes to the connection
(tools/local_service/http2.py) through h2's state machine, and writes beside it the frames that
the state machine would refuse to send.

It is run by the system's interpreter, which sees Debian's python3-h2.
"""

import sys
import threading
from pathlib import Path

import h2.errors
from hyperframe.frame import DataFrame, GoAwayFrame, RstStreamFrame

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))

from local_service.service import DevService  # noqa: E402

BODY = b"0123456789" * 3000
HALF = BODY[: len(BODY) // 2]
NO_ERROR = h2.errors.ErrorCodes.NO_ERROR
CANCEL = h2.errors.ErrorCodes.CANCEL
INTERNAL_ERROR = h2.errors.ErrorCodes.INTERNAL_ERROR


def goaway(peer, last_stream, code=NO_ERROR):
    frame = GoAwayFrame(0)
    frame.last_stream_id = last_stream
    frame.error_code = code
    peer.raw(frame)


def rst(peer, stream, code):
    frame = RstStreamFrame(stream)
    frame.error_code = code
    peer.raw(frame)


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
        rst(peer, stream, code)
    return case


def end_then_reset(peer, stream):
    """The whole reply, then RST_STREAM(NO_ERROR) on the ended stream."""
    whole(False)(peer, stream)
    rst(peer, stream, NO_ERROR)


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
    goaway(peer, stream)
    whole()(peer, stream)


def reply_then_goaway(peer, stream):
    whole()(peer, stream)
    goaway(peer, stream)


def goaway_refusing(peer, stream):
    """GOAWAY that leaves the request unprocessed, and the connection closed."""
    goaway(peer, 0)
    peer.closing = True


def goaway_mid_body(peer, stream):
    peer.head(stream, None)
    peer.data(stream, HALF)
    goaway(peer, stream, INTERNAL_ERROR)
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


def case_of(path):
    return CASES.get(path.split("/")[1] if path.count("/") > 1 else "")


class HostilePeer(DevService):
    def open_stream(self, exchange):
        """The case that the path names answers once the request has ended."""
        case = case_of(exchange.path)
        if case is None:
            exchange.connection.head(exchange.stream_id, status=404, end=True)
        if case is None or case is stalled_window:
            return None
        return lambda ended: case(ended.connection, ended.stream_id)


def main():
    cert, key = sys.argv[1:3]
    peer = HostilePeer(tls=(cert, key), http2=True).start()
    print(f"port {peer.port}", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
