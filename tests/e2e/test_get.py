# SPDX-License-Identifier: Apache-2.0
"""tarnel get against the local service: paths, bodies, statuses, deadline, redirects, gzip,
HTTPS trust, proxies and basic authentication."""

import base64
import os
import concurrent.futures
import re
import socket
import subprocess
import time
import unittest

import harness
from harness import (DevService, basic_auth, error_line, gzipped, hold, raw_form, redirect,
                     reply, stall)

FX = None
setUpModule, tearDownModule = harness.module_fixture(globals())


DATA = b"the stored secret"


class GetCase(unittest.TestCase):
    def setUp(self):
        FX.reset()

    def get(self, args, base=None, **env):
        """Runs `tarnel get args` against `base` (the plain service by default) with only the
        given environment."""
        env = {key: value for key, value in env.items() if value is not None}
        env.setdefault("TARNEL_HOST", FX.http.base_url if base is None else base)
        return harness.run_tarnel(["get", *args], env)

    def assertOutput(self, result, stdout, status=0):
        self.assertEqual((result.out, result.stderr, result.status), (stdout, b"", status))

    def assertStatusLine(self, result, base, code, reason):
        """The line for an unexpected status; after a 404, the note that says what it means."""
        self.assertEqual((result.out, result.stderr, result.status), (error_line(
            f"Failure response code from backend ({base}): {code} {reason}"),
            harness.NO_DATA_NOTE if code == 404 else b"", 1))

    def assertSendFailure(self, result, url, phrase):
        """One "Failed making api request" line naming `url` (any URL when None) whose reason
        contains `phrase`."""
        self.assertEqual((result.stderr, result.status), (b"", 1), result.out)
        quoted = re.escape(url.encode()) if url is not None else rb"[^\"]*"
        pattern = (rb"ERROR \+N\.Ns Failed making api request: GET \"" + quoted
                   + rb"\": [^\n]*" + re.escape(phrase.encode()) + rb"[^\n]*\n")
        self.assertRegex(result.out, b"^" + pattern + b"$")

    def assertReadFailure(self, result, phrase):
        self.assertEqual((result.stderr, result.status), (b"", 1), result.out)
        self.assertRegex(result.out, rb"^ERROR \+N\.Ns Failed to make api request: [^\n]*"
                         + re.escape(phrase.encode()) + rb"[^\n]*\n$")

    def targets(self, service=None):
        return [(r.method, r.target) for r in (service or FX.http).requests]


class PathTest(GetCase):
    def test_requested_paths(self):
        # (arguments, identifier the service stores, request target, raw form expected)
        cases = [
            (["abc"], "abc", "/api/data/abc", False),
            (["a b"], "a b", "/api/data/a%20b", False),
            (["a/b"], "a/b", "/api/data/a/b", False),
            (["a%2Fb"], "a/b", "/api/data/a%2Fb", False),
            (["x/../abc"], "abc", "/api/data/abc", False),
            (["./abc/"], "abc/", "/api/data/abc/", False),
            (["a?b#c"], "a?b#c", "/api/data/a%3Fb%23c", False),
            (["\u00e9t\u00e9"], "\u00e9t\u00e9", "/api/data/%C3%A9t%C3%A9", False),
            (["a+b"], "a+b", "/api/data/a+b", False),
            (["]%2B"], "]+", "/api/data/]%2B", False),
            (["--", "-x"], "-x", "/api/data/-x", False),
            (["-"], "-", "/api/data/-", False),
            (["-raw=false", "abc"], "abc", "/api/data/abc", False),
            (["-raw", "-raw=0", "abc"], "abc", "/api/data/abc", False),
            (["-raw", "abc"], "abc", "/api/data/raw/abc", True),
            (["--raw=T", "a b"], "a b", "/api/data/raw/a%20b", True),
            # A word after a bare boolean option is the identifier.
            (["-raw", "false"], "false", "/api/data/raw/false", True),
        ]
        for args, ident, target, raw in cases:
            with self.subTest(args=args):
                FX.reset()
                FX.http.store_data(ident, DATA)
                result = self.get(args)
                self.assertOutput(result, raw_form(ident, DATA) if raw else DATA)
                self.assertEqual(self.targets(), [("GET", target)])

    def test_identifiers_that_leave_the_data_path(self):
        base = FX.http.base_url
        for args, target, code, reason in [
            (["50%"], "/api/data", 405, "Method Not Allowed"),
            (["../../../etc"], "/etc", 404, "Not Found"),
            (["-raw", ".."], "/api/data", 405, "Method Not Allowed"),
        ]:
            with self.subTest(args=args):
                FX.reset()
                result = self.get(args)
                self.assertStatusLine(result, base, code, reason)
                self.assertEqual(self.targets(), [("GET", target)])

    def test_base_url_forms(self):
        base = FX.http.base_url
        for suffix, args, target in [
            ("/prefix", ["abc"], "/prefix/api/data/abc"),
            ("/", ["abc"], "/api/data/abc"),
            ("/prefix/", ["-raw", "abc"], "/prefix/api/data/raw/abc"),
            ("//deep//prefix", ["abc"], "/deep/prefix/api/data/abc"),
            ("/p?x=1", ["abc"], "/p/api/data/abc?x=1"),
        ]:
            with self.subTest(base=base + suffix, args=args):
                FX.reset()
                FX.http.store_data("abc", DATA)
                result = self.get(args, base + suffix)
                self.assertOutput(result, raw_form("abc", DATA) if "-raw" in args else DATA)
                self.assertEqual(self.targets(), [("GET", target)])

    def test_unusable_base_urls(self):
        port = FX.http.port
        for base, url, phrase in [
            ("", "api/data/abc", 'unsupported protocol scheme ""'),
            (f"localhost:{port}", f"localhost:{port}", 'unsupported protocol scheme "localhost"'),
            (f"127.0.0.1:{port}", "abc", 'unsupported protocol scheme ""'),
            (f"ftp://127.0.0.1:{port}", f"ftp://127.0.0.1:{port}/api/data/abc",
             'unsupported protocol scheme "ftp"'),
            (f"http://127.0.0.1:{FX.closed_port}",
             f"http://127.0.0.1:{FX.closed_port}/api/data/abc", ""),
            # TARNEL_HOST unset: the built-in service, which does not resolve here.
            (None, harness.BUILT_IN_BASE + "/api/data/abc", ""),
        ]:
            with self.subTest(base=base):
                env = {} if base is None else {"TARNEL_HOST": base}
                result = harness.run_tarnel(["get", "abc"], env)
                self.assertSendFailure(result, url, phrase)
                self.assertEqual(FX.http.requests, [])


class BodyTest(GetCase):
    def test_body_is_printed_unchanged(self):
        for body in [b"no newline at the end", b"two\nlines\n", b"", b"\n",
                     bytes(range(256)), b"\xff\xfe invalid utf-8 \xc3", b"0123456789" * 200_000]:
            with self.subTest(body=body[:40], length=len(body)):
                FX.reset()
                FX.http.store_data("abc", body)
                self.assertOutput(self.get(["abc"]), body)

    def test_request_carries_content_type_and_no_body(self):
        FX.http.store_data("abc", DATA)
        self.assertOutput(self.get(["abc"]), DATA)
        (request,) = FX.http.requests
        self.assertEqual(request.header_values("Content-Type"), ["application/json"])
        self.assertEqual(request.body, b"")
        self.assertIn(request.header("Content-Length"), (None, "0"))

    def test_gzip_reply_is_decoded(self):
        body = b"compressed reply\n" * 100
        FX.http.on(gzipped(body))
        self.assertOutput(self.get(["abc"]), body)
        (request,) = FX.http.requests
        self.assertIn("gzip", request.header("Accept-Encoding") or "")


class RoundTripTest(GetCase):
    def test_data_stored_by_put_is_fetched_by_get(self):
        for put_args, data, once in [(["-words", "-once", "my", "secret"], b"my secret", True),
                                     (["-lang", "fr", "-words", "x<y"], b"x<y", False),
                                     (["plain"], b"plain", False)]:
            with self.subTest(put_args=put_args):
                FX.reset()
                stored = harness.run_tarnel(["put", *put_args], {"TARNEL_HOST": FX.http.base_url})
                self.assertEqual(stored.status, 0, stored.out)
                match = re.fullmatch(rb"tarnel get (\S+)\ncurl (\S+)\n", stored.stdout)
                self.assertIsNotNone(match, stored.stdout)
                ident = match.group(1).decode()
                self.assertOutput(self.get([ident]), data)
                if once:
                    self.assertStatusLine(self.get([ident]), FX.http.base_url, 404, "Not Found")
                else:
                    self.assertOutput(self.get(["-raw", ident]), raw_form(ident, data))


class StatusTest(GetCase):
    def test_unexpected_status(self):
        # (reply, code, reason phrase the client prints)
        cases = [
            (None, 404, "Not Found"),  # an identifier the service does not know
            (reply(404, b"gone", reason="Nope"), 404, "Not Found"),
            (reply(400, b"bad"), 400, "Bad Request"),
            (reply(401), 401, "Unauthorized"),
            (reply(403, b"no"), 403, "Forbidden"),
            (reply(410), 410, "Gone"),
            (reply(500, b"boom\n"), 500, "Internal Server Error"),
            (reply(502), 502, "Bad Gateway"),
            (reply(503), 503, "Service Unavailable"),
            (reply(201, DATA), 201, "Created"),
            (reply(202, DATA), 202, "Accepted"),
            (reply(204), 204, "No Content"),
            (reply(299, DATA), 299, ""),
            (reply(599, DATA, reason="Custom"), 599, ""),
        ]
        for behaviour, code, reason in cases:
            with self.subTest(code=code, reason=reason):
                FX.reset()
                if behaviour is not None:
                    FX.http.on(behaviour)
                self.assertStatusLine(self.get(["abc"]), FX.http.base_url, code, reason)

    def test_line_names_the_configured_base(self):
        for base in [FX.http.base_url + "/", FX.http.base_url + "/pre//fix/?q=1"]:
            with self.subTest(base=base):
                self.assertStatusLine(self.get(["abc"], base), base, 404, "Not Found")


class DeadlineTest(GetCase):
    def test_deadline(self):
        silent = socket.socket()  # accepts connections (backlog) but never answers
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        self.addCleanup(silent.close)
        silent_base = f"https://127.0.0.1:{silent.getsockname()[1]}"
        FX.http.on(hold(), path="/api/data/held")
        FX.http.on(hold(), path="/api/data/api/data/held")
        FX.http.on(stall(b"0123456789" * 100), path="/api/data/stalled")
        FX.http.on(stall(b"0123456789" * 100, status=500), path="/api/data/stalled-error")
        runs = {
            "held": (["held"], None, {}),
            "stalled": (["stalled"], None, {}),
            "stalled-error": (["stalled-error"], None, {}),
            "silent-tls": (["abc"], silent_base, {"SSL_CERT_FILE": FX.pki.ca}),
            "held, noted": (["held"], FX.http.base_url + "/api/data", {}),
        }
        with concurrent.futures.ThreadPoolExecutor(len(runs)) as pool:
            futures = {name: pool.submit(self.get, args, base, **env)
                       for name, (args, base, env) in runs.items()}
            results = {name: future.result() for name, future in futures.items()}

        base = FX.http.base_url
        with self.subTest("reply never comes"):
            result = results["held"]
            self.assertSendFailure(result, base + "/api/data/held", "deadline")
            harness.assert_ended_by_deadline(self, result)
        with self.subTest("body stalls half-way"):
            result = results["stalled"]
            self.assertReadFailure(result, "deadline")
            harness.assert_ended_by_deadline(self, result)
            self.assertNotIn(b"01234", result.stdout)
        with self.subTest("status is judged before the body is read"):
            result = results["stalled-error"]
            # Had the body been awaited, the deadline would have ended the run instead.
            self.assertStatusLine(result, base, 500, "Internal Server Error")
        with self.subTest("TLS handshake never answered"):
            result = results["silent-tls"]
            self.assertSendFailure(result, silent_base + "/api/data/abc", "deadline")
            harness.assert_ended_by_deadline(self, result)
        with self.subTest("the notes that a failure brings come at the deadline too"):
            result = results["held, noted"]
            self.assertEqual((result.out, result.stderr, result.status), (error_line(
                f'Failed making api request: GET "{base}/api/data/api/data/held": deadline '
                "exceeded: no reply within 3 seconds"),
                f"tarnel: TARNEL_HOST ends in /api/data, which tarnel adds itself: it is the "
                f'service\'s base URL, here "{base}"\n'.encode(), 1))
            harness.assert_ended_by_deadline(self, result)

    def test_output_that_waits_past_the_deadline_is_written_whole(self):
        # Far more than a pipe holds: the one write waits for the reader, who takes the first
        # bytes (so the reply was whole and the output begun), then waits out the deadline.
        data = b"abcdefghij" * (100 * 1024)
        FX.http.store_data("big", data)
        start = time.monotonic()
        process = subprocess.Popen([harness.binary(), "get", "big"],
                                   env={"TARNEL_HOST": FX.http.base_url},
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.addCleanup(process.kill)
        first = os.read(process.stdout.fileno(), 1)
        time.sleep(max(0.0, start + harness.DEADLINE + 0.5 - time.monotonic()))
        out, err = process.communicate(timeout=60)
        self.assertEqual((len(first + out), err, process.returncode), (len(data), b"", 0))
        self.assertEqual(first + out, data)


class RedirectTest(GetCase):
    def test_redirects_are_followed_with_get(self):
        for code in (301, 302, 303, 307, 308):
            with self.subTest(code=code):
                FX.reset()
                FX.http.store_data("abc", DATA)
                FX.http.on(redirect(code, "/api/data/abc", b"moved"), path="/api/data/from")
                self.assertOutput(self.get(["from"]), DATA)
                requests = FX.http.requests
                self.assertEqual(self.targets(), [("GET", "/api/data/from"),
                                                  ("GET", "/api/data/abc")])
                for request in requests:
                    self.assertEqual(request.header_values("Content-Type"), ["application/json"])
                    self.assertEqual(request.body, b"")

    def test_location_forms(self):
        http, https = FX.http, FX.https
        for location, service in [
            ("abc", http),
            ("../data/./abc", http),
            (f"//127.0.0.1:{http.port}/api/data/abc", http),
            (f"http://localhost:{http.port}/api/data/abc", http),
            (f"{https.base_url}/api/data/abc", https),
        ]:
            with self.subTest(location=location):
                FX.reset()
                service.store_data("abc", DATA)
                http.on(redirect(302, location), path="/api/data/from")
                result = self.get(["from"], SSL_CERT_FILE=FX.pki.ca)
                self.assertOutput(result, DATA)
                self.assertEqual(self.targets(service)[-1], ("GET", "/api/data/abc"))

    def test_other_3xx_are_not_followed(self):
        for code, reason in [(300, "Multiple Choices"), (304, "Not Modified"),
                             (305, "Use Proxy"), (399, "")]:
            with self.subTest(code=code):
                FX.reset()
                FX.http.store_data("abc", DATA)
                FX.http.on(redirect(code, "/api/data/abc"), path="/api/data/from")
                self.assertStatusLine(self.get(["from"]), FX.http.base_url, code, reason)
                self.assertEqual(self.targets(), [("GET", "/api/data/from")])

    def test_redirect_limit(self):
        codes = (301, 302, 303, 307, 308)
        for hops in (9, 10):
            with self.subTest(hops=hops):
                FX.reset()
                for hop in range(hops):
                    FX.http.on(redirect(codes[hop % 5], f"/api/data/hop{hop + 1}"),
                               path=f"/api/data/hop{hop}")
                FX.http.store_data(f"hop{hops}", DATA)
                result = self.get(["hop0"])
                if hops == 9:
                    self.assertOutput(result, DATA)
                    self.assertEqual(len(FX.http.requests), 10)
                else:
                    self.assertSendFailure(result, None, "stopped after 10 redirects")
                    self.assertEqual(self.targets(),
                                     [("GET", f"/api/data/hop{hop}") for hop in range(10)])

    def test_only_http_and_https_are_spoken(self):
        local_file = FX.file("local-secret", b"content of a local file")
        port = FX.http.port
        for location, scheme in [(f"ftp://127.0.0.1:{port}/x", "ftp"),
                                 (f"file://{local_file}", "file"),
                                 (f"dict://127.0.0.1:{port}/x", "dict")]:
            with self.subTest(location=location):
                FX.reset()
                FX.http.on(redirect(302, location), path="/api/data/from")
                result = self.get(["from"])
                self.assertSendFailure(result, None, f'unsupported protocol scheme "{scheme}"')
                self.assertNotIn(b"content of a local file", result.stdout)
                self.assertEqual(self.targets(), [("GET", "/api/data/from")])


class HttpsTest(GetCase):
    def test_trust(self):
        https = FX.https
        empty = FX.file("empty.pem", b"")
        ok = [({"SSL_CERT_FILE": FX.pki.ca}, https.base_url),
              ({"SSL_CERT_FILE": FX.pki.ca}, f"https://localhost:{https.port}"),
              ({"SSL_CERT_DIR": FX.pki.ca_dir}, https.base_url)]
        refused = [{}, {"SSL_CERT_FILE": empty}, {"SSL_CERT_FILE": FX.pki.other_ca}]
        for env, base in ok:
            with self.subTest(env=env, base=base):
                FX.reset()
                https.store_data("abc", DATA)
                self.assertOutput(self.get(["abc"], base, **env), DATA)
        for env in refused:
            with self.subTest(env=env):
                FX.reset()
                result = self.get(["abc"], https.base_url, **env)
                self.assertSendFailure(result, https.base_url + "/api/data/abc", "certificate")
                self.assertEqual(https.requests, [])

    def test_certificate_for_another_name_is_refused(self):
        other = DevService(tls=(FX.pki.wrong_name_cert, FX.pki.wrong_name_key)).start()
        self.addCleanup(other.stop)
        result = self.get(["abc"], other.base_url, SSL_CERT_FILE=FX.pki.ca)
        self.assertSendFailure(result, other.base_url + "/api/data/abc", "certificate")
        self.assertEqual(other.requests, [])


class ProxyTest(GetCase):
    def test_proxy_selection(self):
        proxy = FX.proxy.url
        refused = f"http://127.0.0.1:{FX.closed_port}"
        http_name = f"http://svc.invalid:{FX.http.port}"
        https_name = f"https://svc.invalid:{FX.https.port}"
        http_via = ("GET", f"{http_name}/api/data/abc")
        https_via = ("CONNECT", f"svc.invalid:{FX.https.port}")
        # (base, environment, what the proxy is asked or None, whether the data arrives)
        cases = [
            (http_name, {"HTTP_PROXY": proxy}, http_via, True),
            (http_name, {"http_proxy": proxy}, http_via, True),
            (http_name, {"HTTP_PROXY": proxy, "http_proxy": refused}, http_via, True),
            (http_name, {"HTTP_PROXY": proxy.removeprefix("http://")}, http_via, True),
            (http_name, {"HTTP_PROXY": proxy, "NO_PROXY": "other.invalid,example.com"},
             http_via, True),
            (https_name, {"HTTPS_PROXY": proxy}, https_via, True),
            (https_name, {"https_proxy": proxy}, https_via, True),
            (https_name, {"HTTPS_PROXY": proxy, "REQUEST_METHOD": "GET"}, https_via, True),
            (http_name, {"HTTP_PROXY": refused}, None, False),
            (http_name, {"HTTPS_PROXY": proxy}, None, False),
            (https_name, {"HTTP_PROXY": proxy}, None, False),
            (http_name, {"ALL_PROXY": proxy}, None, False),
            (http_name, {"all_proxy": proxy}, None, False),
            (http_name, {"HTTP_PROXY": proxy, "NO_PROXY": "svc.invalid"}, None, False),
            (http_name, {"HTTP_PROXY": proxy, "no_proxy": "svc.invalid"}, None, False),
            (http_name, {"HTTP_PROXY": proxy, "NO_PROXY": "*"}, None, False),
            (https_name, {"HTTPS_PROXY": proxy, "NO_PROXY": "svc.invalid"}, None, False),
            (http_name, {"HTTP_PROXY": proxy, "REQUEST_METHOD": "GET"}, None, False),
            # Loopback addresses and localhost never go through a proxy.
            (FX.http.base_url, {"HTTP_PROXY": proxy}, None, True),
            (f"http://localhost:{FX.http.port}", {"http_proxy": proxy}, None, True),
            (FX.https.base_url, {"HTTPS_PROXY": proxy}, None, True),
            (f"https://localhost:{FX.https.port}", {"HTTPS_PROXY": proxy}, None, True),
        ]
        for base, env, asked, arrives in cases:
            with self.subTest(base=base, env=env):
                FX.reset()
                service = FX.https if base.startswith("https") else FX.http
                service.store_data("abc", DATA)
                result = self.get(["abc"], base, SSL_CERT_FILE=FX.pki.ca, **env)
                if arrives:
                    self.assertOutput(result, DATA)
                    self.assertEqual(self.targets(service), [("GET", "/api/data/abc")])
                else:
                    self.assertSendFailure(result, base + "/api/data/abc", "")
                    self.assertEqual(service.requests, [])
                self.assertEqual([(r.method, r.target) for r in FX.proxy.requests],
                                 [asked] if asked else [])


class AuthTest(GetCase):
    USER, PASSWORD = "user", "pw-s3cret"

    def base(self, port=None):
        return f"http://{self.USER}:{self.PASSWORD}@127.0.0.1:{port or FX.http.port}"

    def masked(self, port=None):
        return f"http://{self.USER}:xxxxx@127.0.0.1:{port or FX.http.port}"

    def assertNoPassword(self, result):
        self.assertNotIn(self.PASSWORD.encode(), result.stdout + result.stderr)

    def test_user_info_is_sent_as_basic_authentication(self):
        FX.http.on(basic_auth(self.USER, self.PASSWORD))
        FX.http.store_data("abc", DATA)
        result = self.get(["abc"], self.base())
        self.assertOutput(result, DATA)
        (request,) = FX.http.requests
        expected = base64.b64encode(f"{self.USER}:{self.PASSWORD}".encode()).decode()
        self.assertEqual(request.header_values("Authorization"), ["Basic " + expected])

    def test_without_user_info_the_service_refuses(self):
        FX.http.on(basic_auth(self.USER, self.PASSWORD))
        self.assertStatusLine(self.get(["abc"]), FX.http.base_url, 401, "Unauthorized")

    def test_password_never_shown(self):
        with self.subTest("status line"):
            result = self.get(["abc"], self.base())
            self.assertStatusLine(result, self.masked(), 404, "Not Found")
        with self.subTest("sending fails"):
            port = FX.closed_port
            result = self.get(["abc"], self.base(port))
            self.assertSendFailure(result, self.masked(port) + "/api/data/abc", "")
            self.assertNoPassword(result)

    def test_not_sent_to_another_host_after_redirect(self):
        FX.http.store_data("other", DATA)
        FX.http.on(redirect(302, f"http://localhost:{FX.http.port}/api/data/other"),
                   path="/api/data/abc")
        self.assertOutput(self.get(["abc"], self.base()), DATA)
        first, second = FX.http.requests
        self.assertIsNotNone(first.header("Authorization"))
        self.assertEqual(second.header("Host"), f"localhost:{FX.http.port}")
        self.assertIsNone(second.header("Authorization"))


if __name__ == "__main__":
    unittest.main()
