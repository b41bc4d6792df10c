#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the seeds of fuzz_exchange into fuzz/corpus/fuzz_exchange/: the hostile replies of the
end-to-end tests (tests/e2e/test_reply.py, test_faults.py, test_h2_peer.py, test_boundary.py) as
scripts in the target's grammar (fuzz/exchange_script.h, fuzz/README.md). The header lines are
looked up by their text in the table of fuzz/exchange_script.cpp, so that the seeds follow it.

    fuzz/exchange_seeds.py        # rewrites every seed; regression-* seeds are kept
"""

import gzip
import re
import zlib
from pathlib import Path

FUZZ = Path(__file__).resolve().parent
OPS = ["new-hop", "status", "interim", "header", "fold", "raw-header", "data", "chunk",
       "last-chunk", "gzip", "end-stream", "empty-end", "reset", "close", "wait", "no-reply",
       "cut-head", "same-read", "pieces"]
SOURCE = (FUZZ / "exchange_script.cpp").read_text()


def table(name):
    body = re.search(name + r" = \{(.*?)\};", SOURCE, re.S).group(1)
    return body


HEADERS = [bytes(m, "ascii").decode("unicode_escape")
           for m in re.findall(r'"((?:[^"\\]|\\.)*)"', table("kHeaderLines"))]
FOLDS = [bytes(m, "ascii").decode("unicode_escape")
         for m in re.findall(r'"((?:[^"\\]|\\.)*)"', table("kFoldValues"))]
STATUSES = [int(n) for n in re.findall(r"\d+", table("kStatuses"))]


def op(name, arg=0):
    return bytes([OPS.index(name) + len(OPS) * arg])


class Script:
    def __init__(self, https=False, post=False, http2=False):
        self.out = bytearray([int(https) | int(post) << 1 | int(http2) << 2])

    def hop(self, http2=False):
        self.out += op("new-hop", int(http2))
        return self

    def status(self, code):
        self.out += op("status") + bytes([STATUSES.index(code)])
        return self

    def interim(self, index):
        self.out += op("interim", index)
        return self

    def header(self, line):
        self.out += op("header") + bytes([HEADERS.index(line)])
        return self

    def fold(self, value):
        self.out += op("fold") + bytes([FOLDS.index(value)])
        return self

    def raw_header(self, line: bytes):
        self.out += op("raw-header") + bytes([len(line)]) + line
        return self

    def _bytes(self, name, data: bytes, arg=0):
        for at in range(0, max(len(data), 1), 255):
            piece = data[at:at + 255]
            self.out += op(name, arg) + bytes([len(piece)]) + piece
        return self

    def data(self, data: bytes):
        return self._bytes("data", data)

    def chunk(self, data: bytes):
        return self._bytes("chunk", data)

    def gzip(self, data: bytes, arg=0):
        return self._bytes("gzip", data, arg)

    def simple(self, name, arg=0):
        self.out += op(name, arg)
        return self

    def wait(self, ms, body=False):
        self.out += op("wait", int(body)) + bytes([ms // 250])
        return self

    def pieces(self, size):
        self.out += op("pieces") + bytes([size])
        return self


DATA = b"the stored secret"
SECRET = b"SECRET-" + b"0123456789abcdef" * 8
MEMBER = gzip.compress(SECRET, mtime=0)
HALF = len(MEMBER) // 2


def flip(data, from_end):
    index = len(data) - from_end
    return data[:index] + bytes([data[index] ^ 1]) + data[index + 1:]


def h1(coding=None, length=True, https=False):
    s = Script(https=https)
    if coding:
        s.header("Content-Encoding: " + coding)
    if length:
        s.header("Content-Length: {len}")
    return s


def seeds():
    yield "identity", h1().data(DATA)
    yield "identity-in-pieces", h1().pieces(3).data(DATA)
    yield "gzip", h1("gzip").gzip(DATA)
    yield "gzip-close-delimited", h1("gzip", length=False).gzip(DATA)
    yield "gzip-two-members", h1("gzip").gzip(DATA[:5]).gzip(DATA[5:])
    yield "gzip-cut", h1("gzip").data(MEMBER[:HALF])
    yield "gzip-cut-close-delimited", h1("gzip", length=False).data(MEMBER[:HALF])
    yield "gzip-without-trailer", h1("gzip").data(MEMBER[:-8])
    yield "gzip-wrong-checksum", h1("gzip").data(flip(MEMBER, 8))
    yield "gzip-and-garbage", h1("gzip").data(MEMBER + b"garbage")
    yield "deflate", h1().raw_header(b"Content-Encoding: deflate").data(zlib.compress(SECRET))
    yield "br", h1("br").data(b"\x1b\x10\x00" + SECRET)
    yield "gzip-twice", h1("gzip, gzip").gzip(MEMBER)
    yield "gzip-in-two-headers", h1("gzip").header("Content-Encoding: gzip").gzip(MEMBER)
    yield "transfer-coding-not-asked", (Script().header("Transfer-Encoding: gzip, chunked")
                                        .gzip(SECRET, 1).simple("last-chunk"))
    yield "conflicting-lengths", h1().header("Content-Length: {len}, 7").data(SECRET)
    yield "repeated-equal-lengths", h1().header("Content-Length: {len}, {len}").data(DATA)
    yield "chunked", Script().header("Transfer-Encoding: chunked").chunk(DATA).simple("last-chunk")
    yield "chunked-gzip", (Script().header("Transfer-Encoding: chunked")
                           .header("Content-Encoding: gzip").gzip(DATA, 2).simple("last-chunk"))
    yield "chunked-cut", Script().header("Transfer-Encoding: chunked").chunk(SECRET)
    yield "chunked-reset", (Script().header("Transfer-Encoding: chunked").chunk(SECRET)
                            .simple("reset"))
    yield "chunked-and-length", (Script().header("Transfer-Encoding: chunked")
                                 .header("Content-Length: {len}").chunk(DATA)
                                 .simple("last-chunk"))
    yield "length-cut", h1().header("Content-Length: {len+1}").data(SECRET).simple("reset")
    yield "length-cut-closed", h1().header("Content-Length: {len+1}").data(SECRET)
    yield "tls-close-without-alert", h1(length=False, https=True).data(SECRET)
    yield "tls-close-with-alert", h1(length=False, https=True).data(DATA).simple("close", 1)
    yield "length-above-2-63-tls", (Script(https=True)
                                    .header("Content-Length: 9223372036854775808")
                                    .data(SECRET))
    yield "empty-gzip-by-length", Script().header("Content-Encoding: gzip").header(
        "Content-Length: 0")
    yield "empty-gzip-chunked", (Script(https=True).header("Content-Encoding: gzip")
                                 .header("Transfer-Encoding: chunked").simple("last-chunk")
                                 .simple("close", 1))
    yield "status-line-in-redirect", (Script().status(302).header("HTTP/1.1 200 OK: x")
                                      .header("Location: /api/data/moved")
                                      .header("Content-Length: {len}").data(SECRET)
                                      .hop().header("Content-Length: {len}").data(DATA))
    yield "trailers-like-a-redirect", (Script().header("Transfer-Encoding: chunked")
                                       .chunk(DATA).simple("last-chunk", 3))
    yield "interim-replies", h1().interim(0).interim(2).data(DATA)
    yield "folded-content-encoding", (Script().header("Content-Encoding:").fold("gzip")
                                      .header("Content-Length: {len}").gzip(DATA))
    yield "folded-transfer-encoding", (Script().header("Transfer-Encoding:").fold("chunked")
                                       .chunk(DATA).simple("last-chunk"))
    yield "blank-before-colon-coding", (Script().header("Content-Encoding : gzip")
                                        .header("Content-Length: {len}").gzip(DATA))
    yield "blank-before-colon-chunked", (Script().header("Transfer-Encoding : chunked")
                                         .chunk(DATA).simple("last-chunk"))
    yield "blank-before-colon-length", (Script().header("Content-Length : {len}")
                                        .data(DATA).data(SECRET))
    yield "redirect-to-ftp", Script().status(307).header("Location: ftp://svc.test/x").hop()
    yield "redirect-https-to-http", (Script(https=True).status(302)
                                     .header("Location: http://svc.test/api/data/moved")
                                     .hop().header("Content-Length: {len}").data(DATA))
    yield "redirect-fragment-only", (Script().status(302).header("Location: #frag")
                                     .hop().header("Content-Length: {len}").data(DATA))
    yield "redirect-unusable", Script().status(302).header("Location: a b").hop()
    yield "redirect-to-https", (Script().status(301)
                                .header("Location: https://svc.test/api/data/moved")
                                .hop(http2=True).header("Content-Length: {len}").data(DATA)
                                .simple("end-stream"))
    yield "post-redirects", (Script(post=True).status(307).header("Location: moved").hop()
                             .status(201).header("Content-Length: {len}").data(DATA))
    nine = Script()
    for n in range(9):
        nine.status([301, 302, 303, 307, 308][n % 5]).header("Location: moved").wait(250).hop()
    yield "nine-redirects", nine.header("Content-Length: {len}").data(DATA)
    ten = Script()
    for n in range(10):
        ten.status(302).header("Location: /api/data/moved").hop()
    yield "ten-redirects", ten.header("Content-Length: {len}").data(DATA)
    slow = Script()
    for n in range(5):
        slow.status(302).header("Location: moved").wait(750).hop()
    yield "deadline-across-hops", slow.header("Content-Length: {len}").data(DATA)
    yield "deadline-in-body", h1().wait(2000).wait(1000, body=True).data(DATA)
    yield "body-trickles-past-the-deadline", h1().wait(3250, body=True).data(DATA)
    yield "connection-refused", Script().simple("no-reply", 0)
    yield "empty-reply", Script().simple("no-reply", 1)
    yield "cut-in-head", Script().header("Content-Length: {len}").simple("cut-head")
    yield "not-found", Script().status(404).header("Content-Length: {len}").data(b"gone")
    yield "no-location", Script().status(302).header("Content-Length: {len}").data(b"x")

    # HTTP/2, as the misbehaving peer and nginx send it.
    def h2(length=True):
        s = Script(https=True, http2=True)
        if length:
            s.header("Content-Length: {len}")
        return s
    body = b"0123456789" * 30
    yield "h2-whole", h2().data(body).simple("end-stream")
    yield "h2-whole-no-length", h2(False).data(body).simple("end-stream")
    yield "h2-end-stream-in-empty-data", h2().data(body).simple("empty-end")
    yield "h2-end-stream-apart-same-read", h2().data(body).simple("same-read").simple("empty-end")
    yield "h2-end-stream-apart-no-length", h2(False).data(body).simple("empty-end")
    yield "h2-gzip-end-stream-apart", (h2().header("Content-Encoding: gzip").gzip(body)
                                       .simple("empty-end"))
    yield "h2-trailers", h2(False).data(body).simple("last-chunk", 1)
    yield "h2-end-then-reset", h2(False).data(body).simple("end-stream").simple("reset", 0)
    yield "h2-longer-than-length", (h2().data(body).header("Content-Length: {len-1}")
                                    .simple("end-stream"))
    yield "h2-shorter-than-length", (Script(https=True, http2=True)
                                     .header("Content-Length: {len+1}").data(body)
                                     .simple("end-stream"))
    yield "h2-reset-no-error", (Script(https=True, http2=True).header("Content-Length: {len+1}")
                                .data(body).simple("reset", 0))
    yield "h2-reset-no-error-no-length", h2(False).data(body).simple("reset", 0)
    yield "h2-reset-cancel", h2(False).data(body).simple("reset", 1)
    yield "h2-goaway-mid-body", h2(False).data(body).simple("close")
    yield "h2-never-ends", h2(False).data(body)
    yield "h2-empty-length-0", (Script(https=True, http2=True).header("Content-Length: 0")
                                .simple("empty-end"))
    yield "h2-head-ends-stream", h2(False).simple("end-stream")
    yield "h2-transfer-encoding", h2().header("Transfer-Encoding: chunked").data(body)
    yield "h2-redirect", (Script(https=True, http2=True).status(302)
                          .header("Location: /api/data/moved").simple("end-stream")
                          .hop(http2=True).header("Content-Length: {len}").data(DATA)
                          .simple("empty-end"))


def main():
    corpus = FUZZ / "corpus" / "fuzz_exchange"
    corpus.mkdir(parents=True, exist_ok=True)
    for old in corpus.iterdir():
        if not old.name.startswith("regression-"):
            old.unlink()
    for name, script in seeds():
        (corpus / name).write_bytes(bytes(script.out))


if __name__ == "__main__":
    main()
