# SPDX-License-Identifier: Apache-2.0
"""Fault cases: a hostile service (huge, broken, slow or redirecting replies, refused schemes and
certificates, HTTP/2, IPv6) and hostile input (odd base URLs, the largest arguments, every byte
value, a closed or departing standard output).

Every run must end on its own, well within the time limit, with the one expected line and status,
and with nothing on standard error: a sanitizer report, or any other stray diagnostic, fails it."""

import concurrent.futures
import hashlib
import json
import os
import re
import resource
import socket
import ssl
import sys
import tempfile
import unittest
import warnings
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))  # also when run by file name

import harness  # noqa: E402
from harness import (DevService, cut, delayed, error_line, redirect, reply,  # noqa: E402
                     trickle)

FX = None
setUpModule, tearDownModule = harness.module_fixture(globals())


DATA = b"the stored secret"
# Every byte value that can stand in an argument.
EVERY_BYTE = bytes(range(1, 256))
# The longest single argument or environment string the kernel passes (MAX_ARG_STRLEN, with
# its terminating NUL).
LONGEST_ARGUMENT = 128 * 1024 - 1


def cycle(pattern: bytes, length: int) -> bytes:
    return (pattern * (length // len(pattern) + 1))[:length]


def start_service(case: unittest.TestCase, **options) -> DevService:
    service = DevService(**options).start()
    case.addCleanup(service.stop)
    return service


class FaultCase(unittest.TestCase):
    def setUp(self):
        FX.reset()

    def run_command(self, command, args, base=None, **env):
        """Runs `tarnel command args` against `base` (the plain service by default) with only the
        given environment."""
        env = {key: value for key, value in env.items() if value is not None}
        env.setdefault("TARNEL_HOST", FX.http.base_url if base is None else base)
        return harness.run_tarnel([command, *args], env)

    def get(self, args, base=None, **env):
        return self.run_command("get", args, base, **env)

    def put(self, args, base=None, **env):
        return self.run_command("put", args, base, **env)

    def assertOutput(self, result, stdout, status=0):
        self.assertEqual((result.out, result.stderr, result.status), (stdout, b"", status))

    def assertErrorLine(self, result, pattern: bytes, stderr=b""):
        """Standard output is exactly one ERROR line whose message matches `pattern`."""
        self.assertEqual((result.stderr, result.status), (stderr, 1), result.out[:2000])
        self.assertRegex(result.out, rb"\AERROR \+N\.Ns " + pattern + rb"\n\Z")

    def _failure(self, result, prefix, method, url, phrase, stderr=b""):
        quoted = re.escape(url.encode()) if url is not None else rb"[^\"\n]*"
        self.assertErrorLine(result, re.escape(prefix.encode()) + b" " + method.encode()
                             + rb" \"" + quoted + rb"\": [^\n]*" + re.escape(phrase.encode())
                             + rb"[^\n]*", stderr)

    def assertSendFailure(self, result, method, url, phrase="", stderr=b""):
        """One "Failed making api request" line naming `method` and `url` (any URL when None),
        whose reason contains `phrase`; `stderr` is the note, if any."""
        self._failure(result, "Failed making api request:", method, url, phrase, stderr)

    def assertReadFailure(self, result, method, url, phrase=""):
        self._failure(result, "Failed to make api request:", method, url, phrase)

    def assertStatusLine(self, result, base, code, reason):
        """The line for an unexpected status; after a 404, the note that says what it means."""
        self.assertEqual((result.out, result.stderr, result.status), (error_line(
            f"Failure response code from backend ({base}): {code} {reason}"),
            harness.NO_DATA_NOTE if code == 404 else b"", 1))

    def assertAtDeadline(self, result):
        # The bound is far below any time limit of the HTTP library's own (minutes).
        harness.assert_ended_by_deadline(self, result)

    def assertNotAtDeadline(self, result):
        """The run ended on the fault itself: had it waited for the deadline, its line would
        name the deadline."""
        self.assertNotIn(b"deadline", result.out)

    def assertPrintsIdentifier(self, result, service, stderr=b"") -> str:
        """A successful put's two lines; returns the identifier, which `service` must hold."""
        self.assertEqual((result.stderr, result.status), (stderr, 0), result.out[:2000])
        match = re.fullmatch(rb"tarnel get (\S+)\ncurl (\S+)\n", result.stdout)
        self.assertIsNotNone(match, result.stdout[:2000])
        ident = match.group(1).decode()
        self.assertIsNotNone(service.stored(ident))
        return ident


class LargeReplyTest(FaultCase):
    def test_large_body_is_printed_whole(self):
        # Many times every buffer on the way (TLS records, the library's reads, the pipe), and
        # small enough to arrive well inside the deadline under the sanitizers on a loaded
        # machine; how fast large bodies go is measured by the benchmark.
        body = os.urandom(4 << 20)
        digest = hashlib.sha256(body).hexdigest()
        for service in (FX.http, FX.https):
            with self.subTest(scheme=service.scheme):
                FX.reset()
                service.store_data("big", body)
                result = self.get(["big"], service.base_url, SSL_CERT_FILE=FX.pki.ca)
                # Status 0 means the whole body arrived within the exchange's own deadline.
                self.assertEqual((result.stderr, result.status), (b"", 0), result.stdout[:200])
                self.assertEqual(len(result.stdout), len(body))
                self.assertEqual(hashlib.sha256(result.stdout).hexdigest(), digest)

    def test_thousands_of_headers(self):
        # Within the HTTP library's count limit, which curl 8 sets at 5000 header lines.
        filler = tuple((f"X-Filler-{n}", "v" * 16) for n in range(4000))
        FX.http.store_data("abc", DATA)
        for name, behaviour, expected in [
            ("200", reply(200, DATA, headers=filler), DATA),
            ("404", reply(404, b"gone", headers=filler),
             error_line(f"Failure response code from backend ({FX.http.base_url}): "
                        "404 Not Found")),
            ("302", reply(302, b"", headers=filler + (("Location", "/api/data/abc"),)), DATA),
        ]:
            with self.subTest(status=name):
                FX.http.on(behaviour, path="/api/data/many", times=1)
                result = self.get(["many"])
                self.assertEqual((result.out, result.stderr, result.status),
                                 (expected, b"", 0) if expected == DATA
                                 else (expected, harness.NO_DATA_NOTE, 1))

    def test_oversized_header_block_ends_cleanly(self):
        # About 1 MiB of headers: whether the client takes them is its own limit, but the run
        # must end with the body or with one sending failure.
        filler = tuple((f"X-Filler-{n}", "v" * 90) for n in range(10000))
        FX.http.on(reply(200, DATA, headers=filler))
        result = self.get(["abc"])
        if result.out != DATA:
            self.assertSendFailure(result, "GET", FX.http.base_url + "/api/data/abc")
        self.assertEqual((result.stderr, result.status), (b"", 0 if result.out == DATA else 1))


class BrokenReplyTest(FaultCase):
    def test_connection_broken_mid_body(self):
        body = b"0123456789" * 10_000
        url = FX.http.base_url + "/api/data"
        # (command, arguments, behaviour, request URL)
        cases = [
            ("get", ["abc"], cut(body, reset=True), url + "/abc"),
            ("get", ["abc"], cut(body, reset=False), url + "/abc"),
            ("get", ["abc"], cut(body, reset=False, chunked=True), url + "/abc"),
            ("get", ["abc"], cut(body, reset=True, chunked=True), url + "/abc"),
            ("put", ["text"], cut(b'{"id":"' + body, status=201, reset=True), url),
        ]
        for command, args, behaviour, request_url in cases:
            with self.subTest(command=command, behaviour=behaviour):
                FX.reset()
                FX.http.on(behaviour)
                result = self.run_command(command, args)
                self.assertReadFailure(result, "GET" if command == "get" else "POST",
                                       request_url)
                self.assertNotIn(b"0123456789", result.stdout)
                self.assertNotAtDeadline(result)


class DeadlineTest(FaultCase):
    def test_deadline_covers_slow_bodies_and_every_redirect_hop(self):
        codes = (301, 302, 303, 307, 308)
        for hop in range(9):
            FX.http.on(delayed(0.5, redirect(codes[hop % 5], f"/api/data/hop{hop + 1}")),
                       path=f"/api/data/hop{hop}")
            # A put keeps its method only through 307 and 308.
            FX.http.on(delayed(0.5, redirect(307 + hop % 2, f"/api/data/post{hop + 1}")),
                       path="/api/data" if hop == 0 else f"/api/data/post{hop}")
        FX.http.store_data("hop9", DATA)
        # Letters: the error line holds the service's port, which digits could match.
        FX.http.on(trickle(b"abcdefghij" * 10, interval=0.1), path="/api/data/trickle")
        runs = {
            "trickle": ("get", ["trickle"]),
            "get hops": ("get", ["hop0"]),
            "put hops": ("put", ["text"]),
        }
        with concurrent.futures.ThreadPoolExecutor(len(runs)) as pool:
            futures = {name: pool.submit(self.run_command, command, args)
                       for name, (command, args) in runs.items()}
            results = {name: future.result() for name, future in futures.items()}

        base = FX.http.base_url
        with self.subTest("body trickles one byte at a time"):
            result = results["trickle"]
            self.assertReadFailure(result, "GET", base + "/api/data/trickle", "deadline")
            self.assertAtDeadline(result)
            self.assertNotIn(b"abcd", result.stdout)
        for name, method, hop_name in [("get hops", "GET", "hop"), ("put hops", "POST", "post")]:
            with self.subTest(name):
                result = results[name]
                self.assertSendFailure(result, method, None, "deadline")
                self.assertRegex(result.out, rb'"' + re.escape(base.encode()) + rb"/api/data/"
                                 + hop_name.encode() + rb"[1-8]\"")
                self.assertAtDeadline(result)
        targets = [r.target for r in FX.http.requests]
        self.assertLess(sum(t.startswith("/api/data/hop") for t in targets), 8)
        self.assertNotIn("/api/data/hop9", targets)


class SchemeTest(FaultCase):
    def test_only_http_and_https_are_spoken(self):
        local_file = FX.file("local-secret", b"content of a local file")
        port = FX.http.port
        ftp = f"ftp://127.0.0.1:{port}"
        # (command, base URL, redirect location for the first request or None, URL and scheme
        # named in the line)
        cases = [
            ("put", ftp, None, ftp + "/api/data", "ftp"),
            ("get", "FILE:///etc", None, "file:///etc/api/data/abc", "file"),
            ("put", None, f"file://{local_file}", f"file://{local_file}", "file"),
            ("put", None, ftp + "/x", ftp + "/x", "ftp"),
            ("get", None, f"FTP://127.0.0.1:{port}/x", ftp + "/x", "ftp"),
            ("get", None, f"gopher://127.0.0.1:{port}/x", f"gopher://127.0.0.1:{port}/x",
             "gopher"),
        ]
        for command, base, location, url, scheme in cases:
            with self.subTest(command=command, base=base, location=location):
                FX.reset()
                if location is not None:
                    FX.http.on(redirect(307, location))
                result = self.run_command(command, ["abc"] if command == "get" else ["text"],
                                          base)
                self.assertSendFailure(result, "GET" if command == "get" else "POST", url,
                                       f'unsupported protocol scheme "{scheme}"')
                self.assertNotIn(b"content of a local file", result.stdout)
                self.assertEqual(len(FX.http.requests), 0 if location is None else 1)

    def test_scheme_letter_case_does_not_matter(self):
        FX.http.store_data("abc", DATA)
        FX.http.on(redirect(302, f"HTTP://127.0.0.1:{FX.http.port}/api/data/abc"),
                   path="/api/data/from")
        self.assertOutput(self.get(["from"]), DATA)
        self.assertOutput(self.get(["abc"], f"Http://127.0.0.1:{FX.http.port}"), DATA)


class TlsTest(FaultCase):
    def test_refused_certificates(self):
        pki = FX.pki
        for cert, key, phrase in [
            (pki.wrong_name_cert, pki.wrong_name_key, "subject name"),
            (pki.expired_cert, pki.expired_key, "certificate has expired"),
            (pki.self_signed_cert, pki.self_signed_key, "self-signed certificate"),
        ]:
            with self.subTest(cert=os.path.basename(cert)):
                service = start_service(self, tls=(cert, key))
                result = self.get(["abc"], service.base_url, SSL_CERT_FILE=pki.ca)
                self.assertSendFailure(result, "GET", service.base_url + "/api/data/abc", phrase)
                self.assertEqual(service.requests, [])

    def test_tls_versions(self):
        pki = FX.pki
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            old = (ssl.TLSVersion.TLSv1, ssl.TLSVersion.TLSv1_1)
        legacy = start_service(self, tls=(pki.server_cert, pki.server_key), tls_versions=old)
        legacy.store_data("abc", DATA)
        if not self._speaks_legacy_tls(legacy):
            self.skipTest("the local OpenSSL cannot serve TLS 1.0 or 1.1")
        result = self.get(["abc"], legacy.base_url, SSL_CERT_FILE=pki.ca)
        self.assertSendFailure(result, "GET", legacy.base_url + "/api/data/abc", "protocol")
        self.assertEqual(legacy.requests, [])

        for version in (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_3):
            with self.subTest(version=version.name):
                service = start_service(self, tls=(pki.server_cert, pki.server_key),
                                        tls_versions=(version, version))
                service.store_data("abc", DATA)
                self.assertOutput(self.get(["abc"], service.base_url, SSL_CERT_FILE=pki.ca),
                                  DATA)

    def test_system_tls_policy_applies_after_a_redirect_from_http(self):
        # A plain-http run puts off reading the TLS library's configuration; a redirect to https
        # must read it before the handshake. This policy asks for keys stronger than the test
        # authority's P-256 keys, so the handshake must fail whichever way https is reached.
        policy = FX.file("strict-openssl.cnf", b"openssl_conf = init\n[init]\nssl_conf = ssl\n"
                         b"[ssl]\nsystem_default = tls\n[tls]\nCipherString = DEFAULT:@SECLEVEL=4\n")
        target = FX.https.base_url + "/api/data/abc"
        FX.https.store_data("abc", DATA)
        FX.http.on(redirect(302, target))
        self.assertOutput(self.get(["abc"], SSL_CERT_FILE=FX.pki.ca), DATA)
        for base in (FX.https.base_url, FX.http.base_url):
            with self.subTest(base=base):
                FX.http.on(redirect(302, target))
                result = self.get(["abc"], base, SSL_CERT_FILE=FX.pki.ca, OPENSSL_CONF=policy)
                self.assertSendFailure(result, "GET", target, "handshake failure")

    def test_tls_files_that_block_end_the_run_at_the_deadline(self):
        # Opening a FIFO for reading waits for a writer, with nothing else that could end the
        # wait: as the trust store's file, under the name by which the authority is looked up in
        # a hashed directory, as the TLS policy file, and as a file that the policy includes,
        # by name or in a directory of them.
        fifo = os.path.join(FX.directory, "fifo")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        hashed = os.path.join(FX.directory, "fifo-certs")
        os.makedirs(hashed, exist_ok=True)
        entry = os.path.join(hashed, os.listdir(FX.pki.ca_dir)[0])
        if not os.path.lexists(entry):
            os.symlink(fifo, entry)
        included = os.path.join(FX.directory, "fifo-conf.d")
        os.makedirs(included, exist_ok=True)
        if not os.path.exists(os.path.join(included, "a.cnf")):
            os.mkfifo(os.path.join(included, "a.cnf"))
        includes_fifo = FX.file("includes-fifo.cnf", f".include {fifo}\n".encode())
        includes_dir = FX.file("includes-dir.cnf", f".include {included}\n".encode())
        base = FX.https.base_url
        cases = [
            {"SSL_CERT_FILE": fifo},
            {"SSL_CERT_DIR": hashed},
            {"OPENSSL_CONF": fifo},
            {"OPENSSL_CONF": includes_fifo},
            {"OPENSSL_CONF": includes_dir},
        ]
        # Side by side: each waits out the deadline.
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            results = list(pool.map(lambda trust: harness.run_tarnel(
                ["get", "abc"], {"TARNEL_HOST": base, **trust}), cases))
        for trust, result in zip(cases, results):
            with self.subTest(trust=trust):
                self.assertOutput(result, error_line(
                    f'Failed making api request: GET "{base}/api/data/abc": deadline exceeded: '
                    "no reply within 3 seconds"), 1)
                self.assertAtDeadline(result)
        self.assertEqual(FX.https.requests, [])
        # Where the data is encrypted or decrypted, the policy is read before the first key, and
        # the deadline bounds that read too.
        line = error_line("Failed to read the TLS library's configuration: deadline exceeded: "
                          "not read within 3 seconds")
        runs = [["put", "-encrypt", "the data"],
                ["get", "-key", "AGE-SECRET-KEY-1" + "Q" * 58, "abc"]]
        with concurrent.futures.ThreadPoolExecutor(len(runs)) as pool:
            results = list(pool.map(lambda args: harness.run_tarnel(
                args, {"TARNEL_HOST": FX.http.base_url, "OPENSSL_CONF": includes_fifo}), runs))
        for args, result in zip(runs, results):
            with self.subTest(args=args[:2]):
                self.assertOutput(result, line, 1)
                self.assertAtDeadline(result)
        self.assertEqual(FX.http.requests, [])
        # The null device is an empty policy, read at once.
        FX.https.store_data("abc", DATA)
        self.assertOutput(self.get(["abc"], base, SSL_CERT_FILE=FX.pki.ca,
                                   OPENSSL_CONF="/dev/null"), DATA)
        # A run that speaks no TLS reads no TLS policy.
        FX.http.store_data("abc", DATA)
        self.assertOutput(self.get(["abc"], FX.http.base_url, OPENSSL_CONF=fifo), DATA)

    @staticmethod
    def _speaks_legacy_tls(service) -> bool:
        """Whether `service` really completes a TLS 1.0 or 1.1 handshake."""
        context = ssl.create_default_context(cafile=FX.pki.ca)
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                context.set_ciphers("DEFAULT:@SECLEVEL=0")
                context.minimum_version = ssl.TLSVersion.TLSv1
                context.maximum_version = ssl.TLSVersion.TLSv1_1
            with socket.create_connection(("127.0.0.1", service.port), timeout=60) as raw, \
                    context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                return tls.version() in ("TLSv1", "TLSv1.1")
        except (ssl.SSLError, OSError):
            return False


@unittest.skipUnless(harness.http2_available(), "HTTP/2 needs python3-h2")
class Http2Test(FaultCase):
    def test_https_service_speaking_http2(self):
        service = start_service(self, tls=(FX.pki.server_cert, FX.pki.server_key), http2=True)
        base = service.base_url
        large = os.urandom(1 << 20)

        def fetch(args):
            return self.get(args, base, SSL_CERT_FILE=FX.pki.ca)

        with self.subTest("get"):
            service.store_data("abc", DATA)
            self.assertOutput(fetch(["abc"]), DATA)
            (request,) = service.requests
            self.assertEqual((request.protocol, request.method, request.target),
                             ("HTTP/2", "GET", "/api/data/abc"))
            self.assertEqual(request.header_values("content-type"), ["application/json"])
        with self.subTest("body larger than the flow-control window"):
            service.store_data("large", large)
            self.assertOutput(fetch(["large"]), large)
        with self.subTest("status"):
            self.assertStatusLine(fetch(["unknown"]), base, 404, "Not Found")
        with self.subTest("redirect"):
            service.on(redirect(302, "/api/data/abc"), path="/api/data/from", times=1)
            self.assertOutput(fetch(["from"]), DATA)
        with self.subTest("put"):
            service.reset()
            result = self.put(["-once", "over", "h2"], base, SSL_CERT_FILE=FX.pki.ca)
            ident = self.assertPrintsIdentifier(result, service)
            self.assertEqual(service.stored(ident).data, b"over h2")
            (request,) = service.requests
            self.assertEqual((request.protocol, request.method), ("HTTP/2", "POST"))

    def test_plain_service_speaking_only_http2(self):
        service = start_service(self, http2=True)
        result = self.get(["abc"], service.base_url)
        self.assertSendFailure(result, "GET", service.base_url + "/api/data/abc")
        self.assertNotAtDeadline(result)


class Ipv6Test(FaultCase):
    def setUp(self):
        super().setUp()
        try:
            with socket.socket(socket.AF_INET6) as probe:
                probe.bind(("::1", 0))
        except OSError:
            self.skipTest("no IPv6 loopback here")

    def test_ipv6_loopback_base_url(self):
        refused_proxy = f"http://127.0.0.1:{FX.closed_port}"
        plain = start_service(self, host="::1")
        tls = start_service(self, host="::1", tls=(FX.pki.server_cert, FX.pki.server_key))
        for service in (plain, tls):
            base = service.base_url
            self.assertTrue(base.startswith(f"{service.scheme}://[::1]:"), base)
            with self.subTest(base=base):
                service.store_data("abc", DATA)
                # A loopback address never goes through a proxy.
                result = self.get(["abc"], base, SSL_CERT_FILE=FX.pki.ca,
                                  HTTP_PROXY=refused_proxy, HTTPS_PROXY=refused_proxy)
                self.assertOutput(result, DATA)
                (request,) = service.requests
                self.assertEqual((request.target, request.header("Host")),
                                 ("/api/data/abc", f"[::1]:{service.port}"))
                self.assertStatusLine(self.get(["unknown"], base, SSL_CERT_FILE=FX.pki.ca),
                                      base, 404, "Not Found")
                ident = self.assertPrintsIdentifier(
                    self.put(["hello"], base + "/pre", SSL_CERT_FILE=FX.pki.ca), service)
                self.assertEqual(service.stored(ident).data, b"hello")


class HostileBaseUrlTest(FaultCase):
    def test_base_urls_that_do_not_parse(self):
        # The base URL does not parse, so joining it with the data path gives the empty text;
        # get joins that with the identifier.
        base = FX.http.base_url
        for host in [base + "/\x01", "\x01" + base, base + "\t", base + "/a\nb", base + "\r",
                     base + "/\x7f", base + "/\x1b[31m", " " + base, base + " ",
                     f"http://local host:{FX.http.port}"]:
            with self.subTest(host=host):
                # Blanks around the value are named in a note.
                note = b""
                if host != host.strip(" \t\r\n"):
                    note = ("tarnel: TARNEL_HOST " + ("begins with a blank" if host[0].isspace()
                                                      else "ends with a blank")
                            + ": " + json.dumps(host) + "\n").encode()
                result = self.get(["abc"], host)
                self.assertSendFailure(result, "GET", "abc", 'unsupported protocol scheme ""',
                                       note)
                result = self.put(["text"], host)
                self.assertSendFailure(result, "POST", "", 'unsupported protocol scheme ""', note)
                self.assertEqual(FX.http.requests, [])

    def test_space_in_the_base_path_is_escaped(self):
        FX.http.store_data("abc", DATA)
        self.assertOutput(self.get(["abc"], FX.http.base_url + "/my prefix"), DATA)
        self.assertEqual([r.target for r in FX.http.requests], ["/my%20prefix/api/data/abc"])

    def test_very_long_base_url(self):
        room = LONGEST_ARGUMENT - len("TARNEL_HOST=")
        with self.subTest("long path"):
            base = FX.http.base_url + "/" + "p" * (room - len(FX.http.base_url) - 1)
            # The local service refuses request lines over 64 KiB.
            self.assertStatusLine(self.get(["abc"], base), base, 414, "Request URI Too Long")
        with self.subTest("long host name"):
            port = f":{FX.http.port}"
            host = ".".join(["a" * 63] * ((room - len("http://") - len(port)) // 64))
            base = f"http://{host}{port}"
            self.assertSendFailure(self.get(["abc"], base), "GET", base + "/api/data/abc")


class HostileArgumentTest(FaultCase):
    def test_largest_data_arguments_with_every_byte_value(self):
        environment = len("TARNEL_HOST=") + len(FX.http.base_url) + 1
        room = os.sysconf("SC_ARG_MAX") - environment - 64 * 1024  # the program's name, slack
        count = room // (LONGEST_ARGUMENT + 1 + 8)  # each with its NUL and its pointer
        args = [cycle(EVERY_BYTE[n:] + EVERY_BYTE[:n], LONGEST_ARGUMENT) for n in range(count)]
        data = b" ".join(args)
        self.assertGreater(len(data), 1 << 20)
        result = self.put(args)
        # Control characters, quotes and backslashes travel escaped; each byte that is not part
        # of valid UTF-8 (no byte of 0x80 and above is, here) becomes U+FFFD, and a note says so.
        first = next(i for i, byte in enumerate(data) if byte >= 0x80)
        ident = self.assertPrintsIdentifier(result, FX.http, harness.NOT_UTF8_NOTE % first)
        (request,) = FX.http.requests
        expected = "".join(chr(b) if b < 0x80 else "\ufffd" for b in data)
        self.assertEqual(json.loads(request.body)["data_value"], expected)
        self.assertOutput(self.get([ident]), expected.encode())

    def test_identifiers_with_every_byte_value(self):
        base = FX.http.base_url
        with self.subTest("a % without two hex digits leaves the data URL unchanged"):
            result = self.get([EVERY_BYTE])
            self.assertStatusLine(result, base, 405, "Method Not Allowed")
            self.assertEqual([r.target for r in FX.http.requests], ["/api/data"])
        with self.subTest("the longest identifier"):
            FX.reset()
            ident = cycle(EVERY_BYTE.replace(b"%", b""), LONGEST_ARGUMENT)
            # Escaped, the request line is far over what the local service takes.
            result = self.get([ident])
            self.assertStatusLine(result, base, 414, "Request URI Too Long")


class StdoutTest(FaultCase):
    def test_closed_standard_output(self):
        FX.http.store_data("abc", DATA)
        FX.http.store_data("large", os.urandom(1 << 20))
        env = {"TARNEL_HOST": FX.http.base_url}
        for args in (["get", "abc"], ["get", "large"], ["get", "unknown"], ["put", "text"]):
            with self.subTest(args=args):
                result = harness.run_tarnel_closed_stdout(args, env)
                # What became of the data is said; a run that hangs is killed at the limit and
                # has no status.
                self.assertEqual(result.status, 1)
                if args == ["get", "unknown"]:
                    self.assertEqual(result.stderr, harness.NO_DATA_NOTE)
                elif args[0] == "get":
                    self.assertEqual(result.stderr, harness.GET_UNWRITTEN % b"Bad file descriptor")
                else:
                    self.assertRegex(result.stderr, harness.PUT_UNWRITTEN % b"Bad file descriptor")

    def test_reader_leaves_after_the_first_byte(self):
        body = os.urandom(2 << 20)  # more than a pipe holds
        FX.http.store_data("large", body)
        result = harness.run_tarnel_reader_leaves(["get", "large"],
                                                  {"TARNEL_HOST": FX.http.base_url})
        self.assertEqual(result.stdout, body[:1])
        # Not killed by SIGPIPE: the write fails, and the note says what became of the data.
        self.assertEqual((result.stderr, result.status),
                         (harness.GET_UNWRITTEN % b"Broken pipe", 1))

    def test_output_refused_by_a_signal_of_its_own(self):
        """A pipe whose reader has gone raises SIGPIPE, a file past the size limit (ulimit -f)
        SIGXFSZ; either, left as the caller set it (to end the process), would take the note
        with it, and with put's note the only copy of the identifier."""
        FX.http.store_data("abc", DATA)
        env = {"TARNEL_HOST": FX.http.base_url}

        def no_room():
            resource.setrlimit(resource.RLIMIT_FSIZE, (0, resource.RLIM_INFINITY))

        for args in (["get", "abc"], ["put", "text"]):
            with self.subTest(args=args, output="a pipe without a reader"):
                reader, writer = os.pipe()
                os.close(reader)
                with open(writer, "wb") as pipe:
                    result = harness.run_tarnel_to(args, env, pipe)
                self.assertUnwritten(args, result, b"Broken pipe")
            with self.subTest(args=args, output="a file past the size limit"):
                with tempfile.TemporaryFile() as file:
                    result = harness.run_tarnel_to(args, env, file, preexec_fn=no_room)
                    self.assertEqual(os.fstat(file.fileno()).st_size, 0)
                self.assertUnwritten(args, result, b"File too large")

    def assertUnwritten(self, args, result, reason: bytes):
        self.assertEqual(result.status, 1)
        if args[0] == "get":
            self.assertEqual(result.stderr, harness.GET_UNWRITTEN % reason)
        else:
            self.assertRegex(result.stderr, harness.PUT_UNWRITTEN % reason)
            ident = result.stderr.split(b"tarnel get ")[1].split()[0].decode()
            self.assertOutput(self.get([ident]), b"text")


if __name__ == "__main__":
    unittest.main()
