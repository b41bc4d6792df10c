# SPDX-License-Identifier: Apache-2.0
"""What of a reply counts: the status is the HTTP library's, taken where the reply's head ends
(no header or trailer line passes for a status line); a body counts only when it is whole, in
an encoding that was asked for, within the size limit and the deadline. A reply that fails any
of this ends the run with one "Failed to make api request" line, and nothing of its body is
printed."""

import gzip
import re
import sys
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))  # also when run by file name

import harness  # noqa: E402
from harness import error_line, raw  # noqa: E402

FX = None
setUpModule, tearDownModule = harness.module_fixture(globals())

DATA = b"the stored secret"
# Every refused body holds this, so that printing any of it shows.
SECRET = b"SECRET-" + b"0123456789abcdef" * 64
# The decoded size above which a body is refused (man/tarnel.1.in).
BODY_LIMIT = 256 << 20


def encoded(coding: bytes, body: bytes, length: bool = True, extra: bytes = b""):
    """A 200 reply with `body` under Content-Encoding `coding` and its Content-Length."""
    head = b"HTTP/1.1 200 OK\r\nContent-Encoding: " + coding + b"\r\n" + extra
    if length:
        head += b"Content-Length: %d\r\n" % len(body)
    return raw(head, body)


def gzip_stream(chunk_size: int, total: int) -> bytes:
    """`total` bytes of zeros, as one gzip member compressed chunk by chunk."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = bytes(chunk_size)
    parts = [compressor.compress(zeros) for _ in range(total // chunk_size)]
    return b"".join(parts) + compressor.flush()


def flip(data: bytes, from_end: int) -> bytes:
    index = len(data) - from_end
    return data[:index] + bytes([data[index] ^ 1]) + data[index + 1:]


class ReplyCase(unittest.TestCase):
    def setUp(self):
        FX.reset()

    def get(self, service, ident="abc", **env):
        env.setdefault("TARNEL_HOST", service.base_url)
        env.setdefault("SSL_CERT_FILE", FX.pki.ca)
        return harness.run_tarnel(["get", ident], env)

    def assertReadFailure(self, result, service, phrase: str, ident="abc"):
        url = f"{service.base_url}/api/data/{ident}"
        self.assertEqual((result.stderr, result.status), (b"", 1), result.out[:2000])
        self.assertRegex(result.out, rb"\AERROR \+N\.Ns " + re.escape(
            f'Failed to make api request: GET "{url}": '.encode()) + rb"[^\n]*"
            + re.escape(phrase.encode()) + rb"[^\n]*\n\Z")
        self.assertNotIn(b"SECRET", result.stdout)


class EncodingTest(ReplyCase):
    def test_body_counts_only_whole_and_in_gzip_or_identity(self):
        member = gzip.compress(SECRET)
        half = len(member) // 2
        # (name, behaviour, the phrase of the read failure)
        cases = [
            ("gzip cut in the middle", encoded(b"gzip", member[:half]), "incomplete"),
            ("gzip without its trailer", encoded(b"gzip", member[:-8]), "incomplete"),
            ("gzip with a wrong checksum", encoded(b"gzip", flip(member, 8)), "corrupt"),
            ("gzip with a wrong length", encoded(b"gzip", flip(member, 2)), "corrupt"),
            ("gzip and garbage", encoded(b"gzip", member + b"garbage"), "corrupt"),
            ("gzip cut, close-delimited", encoded(b"gzip", member[:half], length=False),
             "incomplete"),
            ("zlib-wrapped deflate", encoded(b"deflate", zlib.compress(SECRET)),
             'not asked for: "deflate"'),
            ("raw deflate", encoded(b"deflate", zlib.compress(SECRET)[2:-4]),
             'not asked for: "deflate"'),
            ("br", encoded(b"br", b"\x1b\x10\x00" + SECRET), 'not asked for: "br"'),
            ("zstd", encoded(b"zstd", b"\x28\xb5\x2f\xfd" + SECRET), 'not asked for: "zstd"'),
            ("gzip twice, inner stream cut",
             encoded(b"gzip, gzip", gzip.compress(member[:half])), "more than once"),
            ("gzip twice in two headers",
             encoded(b"gzip", gzip.compress(member), extra=b"Content-Encoding: gzip\r\n"),
             "more than once"),
            ("transfer coding not asked for",
             raw(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n",
                 b"%x\r\n%s\r\n0\r\n\r\n" % (half, member[:half])),
             'transfer coding that was not asked for: "gzip, chunked"'),
            ("conflicting lengths",
             raw(b"HTTP/1.1 200 OK\r\nContent-Length: 7\r\nContent-Length: %d\r\n"
                 % len(SECRET), SECRET), "conflicting Content-Length"),
            ("conflicting lengths in one header",
             raw(b"HTTP/1.1 200 OK\r\nContent-Length: 7, %d\r\n" % len(SECRET), SECRET),
             "conflicting Content-Length"),
        ]
        for name, behaviour, phrase in cases:
            with self.subTest(name):
                FX.reset()
                FX.http.on(behaviour)
                result = self.get(FX.http)
                # The HTTP library from curl 8 on refuses a transfer coding it does not know
                # itself, before the head reaches the program: a failure all the same.
                if name == "transfer coding not asked for" and b"Unsolicited" in result.out:
                    self.assertEqual((result.stderr, result.status), (b"", 1))
                    self.assertNotIn(b"SECRET", result.stdout)
                    continue
                self.assertReadFailure(result, FX.http, phrase)

    def test_whole_bodies_pass(self):
        member = gzip.compress(DATA[:5])
        for name, behaviour in [
            ("gzip, asked for by tarnel", encoded(b"gzip", gzip.compress(DATA))),
            ("two gzip members", encoded(b"gzip", member + gzip.compress(DATA[5:]))),
            ("gzip, close-delimited", encoded(b"GZIP", gzip.compress(DATA), length=False)),
            ("identity", encoded(b"identity", DATA)),
            ("repeated equal lengths",
             raw(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nContent-Length: %d, %d\r\n"
                 % ((len(DATA),) * 3), DATA)),
        ]:
            with self.subTest(name):
                FX.reset()
                FX.http.on(behaviour)
                result = self.get(FX.http)
                self.assertEqual((result.out, result.stderr, result.status), (DATA, b"", 0))
                (request,) = FX.http.requests
                self.assertEqual(request.header_values("Accept-Encoding"), ["gzip"])

    def test_forbidden_header_forms_refuse_the_reply(self):
        # A folded value, or a blank before the colon, in a field that decides the coding or the
        # framing: the library does not read it, and tarnel refuses the reply, over http and
        # https (with the close alert, so that only the head can fail it).
        member = gzip.compress(SECRET)
        chunks = b"%x\r\n%s\r\n0\r\n\r\n" % (len(SECRET), SECRET)
        cases = [
            ("folded coding", b"Content-Encoding:\r\n gzip\r\nContent-Length: %d\r\n"
             % len(member), member, "Content-Encoding header is folded onto another line"),
            ("folded framing", b"Transfer-Encoding:\r\n\tchunked\r\n", chunks,
             "Transfer-Encoding header is folded onto another line"),
            ("blank before the colon", b"Content-Encoding : gzip\r\nContent-Length: %d\r\n"
             % len(member), member, "Content-Encoding header has a blank before its colon"),
        ]
        for service in (FX.http, FX.https):
            for name, head, body, phrase in cases:
                with self.subTest(name, scheme=service.base_url[:5]):
                    FX.reset()
                    service.on(raw(b"HTTP/1.1 200 OK\r\n" + head, body))
                    result = self.get(service)
                    url = f"{service.base_url}/api/data/abc"
                    self.assertEqual((result.stderr, result.status), (b"", 1), result.out)
                    self.assertEqual(result.out, harness.error_line(
                        f'Failed making api request: GET "{url}": the reply\'s {phrase}, a form '
                        "that is not allowed"))

    def test_tls_close_without_the_close_alert_cuts_the_body(self):
        head = b"HTTP/1.1 200 OK\r\nConnection: close\r\n"
        FX.https.on(raw(head, SECRET, close_alert=False), path="/api/data/abc")
        self.assertReadFailure(self.get(FX.https), FX.https, "without the TLS close alert")
        FX.https.on(raw(head, DATA, close_alert=True), path="/api/data/alert")
        result = self.get(FX.https, "alert")
        self.assertEqual((result.out, result.stderr, result.status), (DATA, b"", 0))

    def test_a_length_the_library_cannot_hold_refuses_the_reply(self):
        # The library cannot hold a length above 2^63 - 1 and would read the body to the close,
        # which no body of such a length reaches: however the connection ends, it was cut short.
        for length in (b"9223372036854775808", b"99999999999999999999"):
            for service, close_alert in ((FX.http, False), (FX.https, False), (FX.https, True)):
                with self.subTest(length=length, service=service.base_url,
                                  close_alert=close_alert):
                    FX.reset()
                    head = b"HTTP/1.1 200 OK\r\nContent-Length: " + length + b"\r\n"
                    service.on(raw(head, SECRET, close_alert=close_alert))
                    self.assertReadFailure(self.get(service), service,
                                           "Content-Length is too large to be received")

    def test_an_empty_gzip_body_is_empty_data(self):
        gzip_head = b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n"
        for name, behaviour in [
            ("by its length", raw(gzip_head + b"Content-Length: 0\r\n")),
            ("by its chunked end",
             raw(gzip_head + b"Transfer-Encoding: chunked\r\n", b"0\r\n\r\n")),
        ]:
            for service in (FX.http, FX.https):
                with self.subTest(name, service=service.base_url):
                    FX.reset()
                    service.on(behaviour)
                    result = self.get(service)
                    self.assertEqual((result.out, result.stderr, result.status), (b"", b"", 0))


class LimitTest(ReplyCase):
    @classmethod
    def setUpClass(cls):
        # A quarter of a megabyte that inflates past the limit.
        cls.bomb = gzip_stream(1 << 20, BODY_LIMIT + (1 << 20))

    def test_decompression_bomb_ends_at_the_limit_or_the_deadline(self):
        # Which comes first depends on the machine's speed; either ends the run, by the time a
        # run that the deadline ends is over (the limit, when it comes first, comes sooner).
        FX.http.on(encoded(b"gzip", self.bomb))
        result = self.get(FX.http)
        self.assertReadFailure(result, FX.http, "")
        self.assertRegex(result.out, rb"larger than %d bytes\n\Z|within 3 seconds\n\Z"
                         % BODY_LIMIT)
        self.assertLessEqual(result.elapsed, harness.DEADLINE_RUN_BOUND)

    def test_running_out_of_memory_is_a_read_failure(self):
        # An address-space limit that a normal run fits in but the bomb's body does not. A
        # sanitized binary reserves far more address space than that and cannot start under it.
        kib = 64 << 10
        FX.http.store_data("abc", DATA)
        env = {"TARNEL_HOST": FX.http.base_url}
        if harness.run_tarnel_in_address_space(["get", "abc"], env, kib).stdout != DATA:
            self.skipTest("this binary does not run under a 64 MiB address-space limit")
        FX.http.on(encoded(b"gzip", self.bomb), path="/api/data/bomb")
        result = harness.run_tarnel_in_address_space(["get", "bomb"], env, kib)
        self.assertEqual((result.out, result.stderr, result.status), (error_line(
            f'Failed to make api request: GET "{FX.http.base_url}/api/data/bomb": out of memory'),
            b"", 1))


class StatusTest(ReplyCase):
    def test_status_comes_from_the_status_line_only(self):
        FX.http.store_data("abc", DATA)
        # A redirect carrying a header line that looks like a status line is still a redirect.
        FX.http.on(raw(b"HTTP/1.1 302 Found\r\nHTTP/1.1 200 OK: x\r\n"
                       b"Location: /api/data/abc\r\nContent-Length: %d\r\n" % len(SECRET),
                       SECRET), path="/api/data/moved")
        result = self.get(FX.http, "moved")
        self.assertEqual((result.out, result.stderr, result.status), (DATA, b"", 0))
        self.assertEqual([r.target for r in FX.http.requests],
                         ["/api/data/moved", "/api/data/abc"])

    def test_trailers_do_not_start_a_reply(self):
        # A good chunked body whose trailer looks like a redirect's head.
        FX.http.on(raw(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n",
                       b"%x\r\n%s\r\n0\r\nHTTP/1.1 302 Found: x\r\nLocation: /api/data/evil\r\n"
                       b"\r\n" % (len(DATA), DATA)), path="/api/data/abc")
        result = self.get(FX.http)
        self.assertEqual((result.out, result.stderr, result.status), (DATA, b"", 0))
        self.assertEqual([r.target for r in FX.http.requests], ["/api/data/abc"])

    def test_malformed_status_lines_fail_the_send(self):
        # Refused by the program's own reading of the line, whichever version of the HTTP
        # library (and its own leniency) is linked: never a success, never its body.
        for line in (b"HTTP/1.1 2000 OK", b"HTTP/1.1 20 OK", b"HTTP/1.1 200OK",
                     b"HTTP/1.1 2x0 OK", b"HTTP/1.1 200 O\x01K", b"HTTP/1.1 200 OK\x7f",
                     b"HTTP/1.1 200 OK\r", b"HTTP/1.1\t200 OK", b"HTTP/1.x 200 OK",
                     b"ICY 200 OK"):
            with self.subTest(line=line):
                FX.reset()
                FX.http.on(raw(line + b"\r\nContent-Length: %d\r\n" % len(SECRET), SECRET))
                result = self.get(FX.http)
                self.assertEqual((result.stderr, result.status), (b"", 1), result.out[:2000])
                self.assertRegex(result.out, rb"\AERROR \+N\.Ns " + re.escape(
                    f'Failed making api request: GET "{FX.http.base_url}/api/data/abc": '
                    .encode()) + rb"[^\n]*\n\Z")
                self.assertNotIn(b"SECRET", result.stdout)

    def test_a_redirect_to_a_control_character_is_refused_at_once(self):
        # Neither followed with the character encoded nor sent as it is: one request only.
        FX.http.store_data("abc", DATA)
        for location in (b"/api/data/a\x01bc", b"/api/data/ab\x7fc", b"/api/data/a\tbc"):
            with self.subTest(location=location):
                FX.reset()
                FX.http.store_data("abc", DATA)
                FX.http.on(raw(b"HTTP/1.1 302 Found\r\nLocation: " + location +
                               b"\r\nContent-Length: 0\r\n"), path="/api/data/moved")
                result = self.get(FX.http, "moved")
                self.assertEqual((result.stderr, result.status), (b"", 1), result.out[:2000])
                self.assertRegex(result.out, rb"\AERROR \+N\.Ns " + re.escape(
                    f'Failed making api request: GET "{FX.http.base_url}/api/data/moved": '
                    'the redirect location "'.encode()) + rb"[^\n]*cannot be used\n\Z")
                self.assertEqual([r.target for r in FX.http.requests], ["/api/data/moved"])

    def test_interim_replies_before_the_final_one(self):
        FX.http.on(raw(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n"
                       b"Location: /api/data/evil\r\n\r\nHTTP/1.1 200 OK\r\n"
                       b"Content-Length: %d\r\n" % len(DATA), DATA))
        result = self.get(FX.http)
        self.assertEqual((result.out, result.stderr, result.status), (DATA, b"", 0))


if __name__ == "__main__":
    unittest.main()
