# SPDX-License-Identifier: Apache-2.0
"""What tarnel decides is what is sent: base URLs the HTTP library would read otherwise, the proxy
decided once, variables the libraries would read by themselves, text from the service reaching the
terminal, credentials in printed lines, and redirects that leave https."""

import os
import re
import json
import socket
import subprocess
import unittest

import harness
from harness import DevService, error_line, redirect

FX = None
setUpModule, tearDownModule = harness.module_fixture(globals())

DATA = b"the stored secret"
PASSWORD = "pw-s3cret"


class BoundaryCase(unittest.TestCase):
    def setUp(self):
        FX.reset()

    def run_command(self, args, base, **env):
        env = {key: value for key, value in env.items() if value is not None}
        env["TARNEL_HOST"] = base
        return harness.run_tarnel(args, env)

    def assertOutput(self, result, stdout, status=0):
        self.assertEqual((result.out, result.stderr, result.status), (stdout, b"", status))

    def assertLastLine(self, result, pattern: bytes):
        """Status 1, nothing on standard error, and a last line of standard output that matches
        `pattern` (a regular expression over the normalised line without its newline)."""
        self.assertEqual((result.stderr, result.status), (b"", 1), result.out)
        self.assertRegex(result.out, b"(^|\n)" + pattern + b"\n$")

    def assertNothingSent(self):
        self.assertEqual((FX.http.requests, FX.https.requests, FX.proxy.requests), ([], [], []))


class HostlessBaseUrlTest(BoundaryCase):
    def test_refused_before_anything_is_sent(self):
        # tarnel's parse sees no host in these; the HTTP library, left to itself, took one out of
        # the path ("api", or the first segment) and sent the data there, through the proxy.
        port = FX.http.port
        bases = ["http://", "https://", "http:", "http:?x", f"http:///127.0.0.1:{port}",
                 f"http:/127.0.0.1:{port}", f"HTTP:/127.0.0.1:{port}",
                 f"http:/user:{PASSWORD}@127.0.0.1:{port}",
                 f"http:///user:{PASSWORD}@127.0.0.1:{port}",
                 f"http://user:{PASSWORD}@/x"]
        for base in bases:
            with self.subTest(base=base):
                FX.reset()
                FX.http.store_data("abc", DATA)
                for args, method in ((["put", "-v", "hello"], b"POST"), (["get", "abc"], b"GET")):
                    result = self.run_command(args, base, HTTP_PROXY=FX.proxy.url,
                                              HTTPS_PROXY=FX.proxy.url)
                    self.assertEqual(result.status, 1)
                    self.assertRegex(result.out, b"(^|\n)ERROR \\+N\\.Ns Failed making api "
                                     b"request: " + method +
                                     rb' "[^"\n]*": the URL names no host\n$')
                    # One note, on how such a URL is written.
                    self.assertRegex(result.stderr, rb"\Atarnel: TARNEL_HOST names no host: "
                                     rb"[^\n]*\n\Z")
                    self.assertNotIn(PASSWORD.encode(), result.stdout + result.stderr)
                self.assertNothingSent()


class ProxyDecidedOnceTest(BoundaryCase):
    def test_loopback_in_any_spelling_goes_direct(self):
        port = FX.http.port
        hosts = ["127.1", "2130706433", "0x7f.0.0.1", "017700000001", "0177.0.0.1",
                 "[::ffff:127.0.0.1]"]
        for host in hosts:
            with self.subTest(host=host):
                FX.reset()
                FX.http.store_data("abc", DATA)
                result = self.run_command(["get", "abc"], f"http://{host}:{port}",
                                          HTTP_PROXY=FX.proxy.url)
                self.assertOutput(result, DATA)
                self.assertEqual(FX.proxy.requests, [])
                self.assertEqual([r.target for r in FX.http.requests], ["/api/data/abc"])

    def test_ipv6_loopback_with_a_zone_goes_direct(self):
        try:
            with socket.socket(socket.AF_INET6) as probe:
                probe.bind(("::1", 0))
        except OSError:
            self.skipTest("no IPv6 loopback here")
        service = DevService(host="::1").start()
        self.addCleanup(service.stop)
        service.store_data("abc", DATA)
        for host in ("[::1%25lo]", "[0:0::1]", "[0000::0001]"):
            with self.subTest(host=host):
                result = self.run_command(["get", "abc"], f"http://{host}:{service.port}",
                                          HTTP_PROXY=FX.proxy.url)
                self.assertOutput(result, DATA)
                self.assertEqual(FX.proxy.requests, [])

    def test_the_library_does_not_apply_no_proxy_again(self):
        # NO_PROXY is read before no_proxy: it does not exclude the host, so the proxy is used,
        # whatever no_proxy says.
        FX.http.store_data("abc", DATA)
        base = f"http://svc.invalid:{FX.http.port}"
        result = self.run_command(["get", "abc"], base, HTTP_PROXY=FX.proxy.url,
                                  NO_PROXY="other.invalid", no_proxy="svc.invalid")
        self.assertOutput(result, DATA)
        self.assertEqual([(r.method, r.target) for r in FX.proxy.requests],
                         [("GET", base + "/api/data/abc")])


class LibraryVariablesTest(BoundaryCase):
    def test_tls_session_keys_are_not_written(self):
        keylog = os.path.join(FX.directory, "keys.log")
        FX.https.store_data("abc", DATA)
        result = self.run_command(["get", "abc"], FX.https.base_url, SSL_CERT_FILE=FX.pki.ca,
                                  SSLKEYLOGFILE=keylog)
        self.assertOutput(result, DATA)
        self.assertFalse(os.path.exists(keylog))


class PrintableTextTest(BoundaryCase):
    def test_control_bytes_of_a_location_are_escaped(self):
        base = FX.http.base_url
        for location, shown in [
            ("\x1b[2J\x1b[HERROR fake", r"\x1b[2J\x1b[HERROR fake"),
            ("/x\ry", r"/x\ry"),
            ("/x\x7fy\x9b", r"/x\x7fy\x9b"),
        ]:
            with self.subTest(location=location):
                FX.reset()
                FX.http.on(redirect(302, location), path="/api/data/from")
                result = self.run_command(["get", "from"], base)
                self.assertOutput(result, error_line(
                    f'Failed making api request: GET "{base}/api/data/from": the redirect '
                    f'location "{shown}" cannot be used'), 1)

    def test_service_texts_in_put_lines_are_escaped(self):
        body = (b'{"id":"a\\u001b[2Jb","url":"http://x/\\u009b1m","expires":"\\r",'
                b'"encryption":{"algorithm":"\\u0007","mode":"gcm"}}')
        FX.http.on(harness.reply(201, body))
        result = self.run_command(["put", "-v", "hello"], FX.http.base_url)
        # Pasted, the lines pass the escapes as text: a note says so.
        self.assertEqual((result.stderr, result.status), (
            b"tarnel: the service's identifier or link holds characters shown escaped, which the "
            b"lines above do not pass as sent (put -json prints the reply as it came)\n", 0),
            result.out)
        lines = result.out.split(b"\n")
        self.assertEqual(lines[-8:], [
            rb"DEBUG +N.Ns Data passphrase: a\x1b[2Jb",
            rb"DEBUG +N.Ns Data url: http://x/\u009b1m",
            rb"DEBUG +N.Ns Data expires: \r",
            rb"DEBUG +N.Ns Encryption: {Algorithm:\a Mode:gcm}",
            b"DEBUG +N.Ns Scrypt: {Salt:[] N:0 R:0 P:0 KeyLength:0}",
            rb"tarnel get 'a\x1b[2Jb'",
            rb"curl 'http://x/\u009b1m'",
            b""])


class CredentialsTest(BoundaryCase):
    def test_base_url_passwords_are_masked_however_written(self):
        port = FX.http.port
        # What parses as a URL with an authority has its password masked; anything else has all
        # before its last "@" masked.
        for base, shown in [
            (f"http://alice:S3cret@127.0.0.1:{port}", f"http://alice:xxxxx@127.0.0.1:{port}"),
            (f"HTTP://alice:S3cret@127.0.0.1:{port}", f"HTTP://alice:xxxxx@127.0.0.1:{port}"),
            (f"alice:S3cret@127.0.0.1:{port}", f"xxxxx@127.0.0.1:{port}"),
            (f"http//alice:S3cret@127.0.0.1:{port}", f"http//xxxxx@127.0.0.1:{port}"),
            (f'"http://alice:S3cret@127.0.0.1:{port}"', f'"http://xxxxx@127.0.0.1:{port}"'),
            (f" http://alice:S3cret@127.0.0.1:{port}", f" http://xxxxx@127.0.0.1:{port}"),
            (f"http://alice:S3/cret@127.0.0.1:{port}", f"http://xxxxx@127.0.0.1:{port}"),
            (f"http://alice:S3?cret@127.0.0.1:{port}", f"http://xxxxx@127.0.0.1:{port}"),
            (f"http://alice:S3#cret@127.0.0.1:{port}", f"http://xxxxx@127.0.0.1:{port}"),
        ]:
            with self.subTest(base=base):
                FX.reset()
                for args in (["put", "-v", "hello"], ["get", "abc"]):
                    result = self.run_command(args, base)
                    # Notes name the base URL too, masked as well.
                    self.assertNotIn(b"S3", result.stderr)
                    self.assertNotIn(b"cret", result.stderr)
                    if args[0] == "put":
                        self.assertIn(f"Using backend {shown}\n".encode(), result.out)
                    self.assertNotIn(b"S3", result.stdout)
                    self.assertNotIn(b"cret", result.stdout)

    def test_a_password_that_begins_with_a_delimiter_is_masked(self):
        # The parse reads "svc.invalid:" as a host with an empty port and the password as the
        # fragment, path or query; the proxy stands in for the host, which answers nothing useful.
        for delimiter in "#/?":
            base = f"http://svc.invalid:{delimiter}S3%63ret@127.0.0.1:{FX.http.port}"
            with self.subTest(base=base):
                FX.reset()
                for args in (["put", "-v", "hello"], ["get", "abc"]):
                    result = self.run_command(args, base, HTTP_PROXY=FX.proxy.url)
                    self.assertEqual(result.status, 1, result.out)
                    if args[0] == "put":
                        self.assertIn(b"Using backend http://svc.invalid:xxxxx@127.0.0.1:",
                                      result.out)
                    for shown in (result.stdout, result.stderr):
                        self.assertNotIn(b"S3", shown)
                        self.assertNotIn(b"cret", shown)
                self.assertTrue(FX.proxy.requests)

    def test_an_at_sign_after_the_host_is_shown_as_written(self):
        FX.http.on(harness.reply(404))
        for path in ("/a@b", "/p@q?x=a@b"):
            with self.subTest(path=path):
                base = FX.http.base_url + path
                result = self.run_command(["put", "-v", "hello"], base)
                self.assertEqual((result.stderr, result.status), (b"", 1), result.out)
                self.assertIn(f"Using backend {base}\n".encode(), result.out)
                self.assertTrue(result.out.endswith(error_line(
                    f"Failure response code from backend ({base}): 404 Not Found")), result.out)

    def test_proxy_password_without_a_scheme_is_masked(self):
        base = f"http://svc.invalid:{FX.http.port}"
        for proxy in ("alice:S3cr%t@127.0.0.1:3128", "alice:S3 cr/t@127.0.0.1:3128"):
            with self.subTest(proxy=proxy):
                result = self.run_command(["get", "abc"], base, HTTP_PROXY=proxy)
                self.assertLastLine(result, re.escape(
                    'ERROR +N.Ns Failed making api request: GET "{base}/api/data/abc": invalid '
                    'proxy address "xxxxx@127.0.0.1:3128"'.format(base=base)).encode() + b".*")
                self.assertNotIn(b"S3", result.stdout)

    def test_proxy_password_is_not_in_the_librarys_error_text(self):
        base = f"http://svc.invalid:{FX.http.port}"
        # The library refuses the port, and its error text names the proxy.
        proxy = f"http://user:{PASSWORD}@svc.invalid:99999"
        result = self.run_command(["get", "abc"], base, HTTP_PROXY=proxy)
        self.assertLastLine(result, re.escape(f'ERROR +N.Ns Failed making api request: GET "{base}'
                                              '/api/data/abc": ').encode() + b".+")
        self.assertNotIn(PASSWORD.encode(), result.stdout)
        self.assertEqual(FX.http.requests, [])


class ReadyToRunTest(BoundaryCase):
    def test_pasted_lines_pass_exactly_the_services_texts(self):
        for ident, url in [("x; touch PWNED", "http://h/a b$(id)"), ("it's", "http://h/`id`"),
                           ("copper-lamp-elk-river", "https://h:8443/collect/a_b.c%2F,y+z@w=")]:
            with self.subTest(ident=ident):
                FX.reset()
                FX.http.on(harness.reply(201, json.dumps({"id": ident, "url": url}).encode()))
                result = self.run_command(["put", "hello"], FX.http.base_url)
                self.assertEqual((result.stderr, result.status), (b"", 0), result.out)
                # Each line, pasted into a shell where both commands show their arguments.
                shell = "tarnel() { printf '%s|' \"$@\"; }; curl() { printf '%s|' \"$@\"; }; "
                for line, want in zip(result.stdout.decode().splitlines(),
                                      (["get", ident], [url])):
                    pasted = subprocess.run(["sh", "-c", shell + line], capture_output=True,
                                            cwd=FX.directory, check=False)
                    self.assertEqual(pasted.stdout.decode(), "".join(w + "|" for w in want))
                self.assertFalse(os.path.exists(os.path.join(FX.directory, "PWNED")))


class UserInformationAloneTest(BoundaryCase):
    def test_debug_line_shows_the_join(self):
        result = self.run_command(["put", "-v", "hello"], "//@")
        self.assertIn(b"DEBUG +N.Ns Making request ://api/data (body size ", result.out)
        self.assertLastLine(result, rb'ERROR \+N\.Ns Failed making api request: POST '
                            rb'"//@api/data": unsupported protocol scheme "".*')
        self.assertNothingSent()


class CertificateTest(BoundaryCase):
    def test_host_is_matched_on_subject_alt_name_only(self):
        # The certificate names localhost only as its subject's common name.
        service = DevService(tls=(FX.pki.cn_only_cert, FX.pki.cn_only_key)).start()
        self.addCleanup(service.stop)
        service.store_data("abc", DATA)
        base = f"https://localhost:{service.port}"
        result = self.run_command(["get", "abc"], base, SSL_CERT_FILE=FX.pki.ca)
        self.assertOutput(result, error_line(
            f'Failed making api request: GET "{base}/api/data/abc": '
            "SSL certificate problem: hostname mismatch"), 1)
        self.assertEqual(service.requests, [])


class RedirectTest(BoundaryCase):
    def test_https_to_http_is_refused(self):
        https, http = FX.https, FX.http
        http.store_data("abc", DATA)
        for code in (301, 302, 303, 307, 308):
            for args, method in ((["put", "hello"], "POST"), (["get", "abc"], "GET")):
                with self.subTest(code=code, method=method):
                    FX.reset()
                    target = f"{http.base_url}/api/data/abc"
                    https.on(redirect(code, target))
                    result = self.run_command(args, https.base_url, SSL_CERT_FILE=FX.pki.ca)
                    path = "/api/data" if method == "POST" else "/api/data/abc"
                    self.assertOutput(result, error_line(
                        f'Failed making api request: {method} "{https.base_url}{path}": the '
                        f'redirect to "{target}" is refused: it leaves https for http'), 1)
                    self.assertEqual(http.requests, [])
                    self.assertEqual(len(https.requests), 1)

    def test_location_of_only_a_fragment_is_the_same_url(self):
        FX.http.store_data("from", DATA)
        FX.http.on(redirect(302, "#frag"), path="/api/data/from", times=1)
        result = self.run_command(["get", "from"], FX.http.base_url)
        self.assertOutput(result, DATA)
        self.assertEqual([r.target for r in FX.http.requests],
                         ["/api/data/from", "/api/data/from"])


if __name__ == "__main__":
    unittest.main()
