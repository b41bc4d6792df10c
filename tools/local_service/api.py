# SPDX-License-Identifier: Apache-2.0
"""The service's data API, for real: store, fetch, raw fetch, once-only data, generated secrets and
word passphrases, under any path prefix.

It answers through an exchange of either protocol: one with `command`, `path`, `headers` (a
message whose get() reads a header) and send(status, body, headers=...)."""

from __future__ import annotations

import base64
import dataclasses
import json
import os
import re
import secrets
import string
import threading
import urllib.parse
from typing import Optional

from .words import WORD_COUNT, WORDS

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


class DataApi:
    """The stored data and the requests that reach it. `scheme` and `authority` make the
    collect URL of a reply when the request names no Host."""

    def __init__(self, scheme: str, authority: str):
        self.scheme = scheme
        self.authority = authority
        self._lock = threading.Lock()
        self._store: dict = {}

    def store(self, ident: str, data: bytes, once: bool = False) -> None:
        with self._lock:
            self._store[ident] = Stored(data, once)

    def stored(self, ident: str) -> Optional[Stored]:
        with self._lock:
            return self._store.get(ident)

    def clear(self) -> None:
        with self._lock:
            self._store.clear()

    def _fetch(self, ident: str) -> Optional[Stored]:
        with self._lock:
            entry = self._store.get(ident)
            if entry is not None and entry.once:
                del self._store[ident]
            return entry

    def answer(self, exchange, body: bytes) -> None:
        path = urllib.parse.unquote(urllib.parse.urlsplit(exchange.path).path)
        match = _DATA_PATH.match(path)
        if match is not None:
            rest = match.group("rest")
            if not rest or rest == "/":
                if exchange.command == "POST":
                    self._create(exchange, body, match.group("prefix"))
                else:
                    exchange.send(405, b"method not allowed\n", headers=(("Allow", "POST"),))
                return
            if exchange.command != "GET":
                exchange.send(405, b"method not allowed\n", headers=(("Allow", "GET"),))
                return
            ident = rest[1:]
            raw = ident.startswith("raw/")
            if raw:
                ident = ident[len("raw/"):]
            entry = self._fetch(ident)
            if entry is None:
                exchange.send(404, b"not found\n")
            elif raw:
                exchange.send(200, raw_form(ident, entry.data, entry.once),
                              headers=(("Content-Type", "application/json"),))
            else:
                exchange.send(200, entry.data)
            return
        match = _COLLECT_PATH.match(path)
        if match is not None and exchange.command == "GET":
            entry = self._fetch(match.group("id"))
            if entry is None:
                exchange.send(404, b"not found\n")
            else:
                exchange.send(200, entry.data)
            return
        exchange.send(404, b"not found\n")

    def _create(self, exchange, body: bytes, prefix: str) -> None:
        try:
            request = json.loads(body)
            if not isinstance(request, dict):
                raise ValueError("not an object")
        except ValueError:
            exchange.send(400, b"malformed request\n")
            return
        create = request.get("create")
        data_value = request.get("data_value")
        if isinstance(create, int) and not isinstance(create, bool) and create >= 1:
            if create > MAX_CREATE:
                exchange.send(400, b"create must be between 1 and %d\n" % MAX_CREATE)
                return
            data = "".join(secrets.choice(SECRET_ALPHABET) for _ in range(create)).encode()
        elif isinstance(data_value, str) and data_value:
            data = data_value.encode("utf-8", "surrogatepass")
        else:
            exchange.send(400, b"no data\n")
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
        host = exchange.headers.get("Host") or self.authority
        reply = json.dumps({
            "id": ident,
            "url": f"{self.scheme}://{host}{prefix}/collect/{urllib.parse.quote(ident)}",
            "expires": "after the first read" if once else "in 24 hours",
            "encryption": {"algorithm": "aes-256", "mode": "gcm"},
            "scrypt": {"salt": base64.b64encode(os.urandom(8)).decode(), "n": 32768, "r": 8,
                       "p": 1, "key_length": 32},
        }, separators=(",", ":")).encode()
        exchange.send(201, reply, headers=(("Content-Type", "application/json"),))
