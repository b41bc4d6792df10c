# SPDX-License-Identifier: Apache-2.0
"""The misbehaviours a test asks the service for, so that the client's failure paths can be
exercised, and the rules that say which requests get them.

A behaviour is a callable taking the request's exchange and returning True when it has answered,
False to let the request go on to the data API (basic_auth does that for good credentials). On
HTTP/2 the behaviours that answer with a whole reply (reply, redirect, gzipped, basic_auth,
delayed) work; those that write to the connection themselves (hold, stall, trickle, cut) need
the HTTP/1.1 handler's socket."""

from __future__ import annotations

import base64
import dataclasses
import gzip
import socket
import struct
import threading
from typing import Callable, Optional

Behaviour = Callable[[object], bool]


def reply(status: int, body: bytes = b"", reason: Optional[str] = None,
          headers: tuple = ()) -> Behaviour:
    """Answer with `status`, `body` and the extra `headers`; `reason` replaces the standard
    reason phrase on the status line."""
    def behaviour(handler) -> bool:
        handler.send(status, body, reason=reason, headers=headers)
        return True
    return behaviour


def redirect(status: int, location: str, body: bytes = b"") -> Behaviour:
    return reply(status, body, headers=(("Location", location),))


def hold(limit: float = 30.0) -> Behaviour:
    """Send nothing at all until the client hangs up (or `limit` seconds pass)."""
    def behaviour(handler) -> bool:
        handler.wait_for_hangup(limit)
        handler.close_connection = True
        return True
    return behaviour


def stall(body: bytes, status: int = 200, limit: float = 30.0) -> Behaviour:
    """Send the status line and headers with the full Content-Length, then half of `body`, then
    nothing until the client hangs up."""
    def behaviour(handler) -> bool:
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

    def behaviour(handler) -> bool:
        if handler.headers.get("Authorization") == expected:
            return False
        handler.send(401, b"authentication required\n",
                     headers=(("WWW-Authenticate", 'Basic realm="tarnel"'),))
        return True
    return behaviour


def trickle(body: bytes, interval: float = 0.1, status: int = 200) -> Behaviour:
    """Send the status line and headers with the full Content-Length, then `body` one byte every
    `interval` seconds until it is all sent or the client hangs up."""
    def behaviour(handler) -> bool:
        handler.close_connection = True
        handler.send_head(status, len(body))
        handler.wfile.flush()
        for index in range(len(body)):
            if handler.stopping.wait(interval):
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
    def behaviour(handler) -> bool:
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
        handler.stopping.wait(seconds)
        return behaviour(handler)
    return delaying


@dataclasses.dataclass
class _Rule:
    behaviour: Behaviour
    path: Optional[str]
    times: Optional[int]


class Rules:
    """The behaviours asked for, tried in the order they were added."""

    def __init__(self):
        self._lock = threading.Lock()
        self._rules: list = []

    def add(self, behaviour: Behaviour, path: Optional[str], times: Optional[int]) -> None:
        with self._lock:
            self._rules.append(_Rule(behaviour, path, times))

    def clear(self) -> None:
        with self._lock:
            self._rules.clear()

    def take(self, target: str) -> Optional[Behaviour]:
        """The behaviour for a request to `target`, counting it against its rule's `times`."""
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
