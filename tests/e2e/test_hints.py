# SPDX-License-Identifier: Apache-2.0
"""What a failed send tells the user to do next, at the end of the library's error text on the
same line: the rest of the line is as it always is."""

import re
import unittest
from pathlib import Path

import harness
from harness import error_line

FX = None
setUpModule, tearDownModule = harness.module_fixture(globals())

SCHEME = "; TARNEL_HOST must begin with http:// or https://"
PLACEHOLDER = "; the built-in address is a placeholder: set TARNEL_HOST to the service's URL"
AUTHORITY = "; to trust the service's certificate authority, name its file in SSL_CERT_FILE"
NOT_IN_FILE = "; the file that SSL_CERT_FILE names does not hold the service's certificate authority"


def refused_hint(address: str) -> str:
    return f"; nothing listens at {address}: check that the service runs, or TARNEL_HOST"


def plain_hint(address: str) -> str:
    return f"; the service at {address} does not speak TLS: try http:// instead of https://"


# The library's texts, with what varies from machine to machine or run to run left open.
WRONG_VERSION = (r"(OpenSSL/[0-9.]+|TLS connect error): "
                 r"error:0A00010B:SSL routines::wrong version number")


def connect_failed(host: str, port: int) -> str:
    return (f"Failed to connect to {host} port {port} after [0-9]+ ms: "
            + r"(Couldn't|Could not) connect to server")


class HintTest(unittest.TestCase):
    def setUp(self):
        FX.reset()

    def assertLine(self, result, pattern: str):
        """Standard output is one ERROR line "Failed making api request: " + `pattern`."""
        self.assertEqual((result.stderr, result.status), (b"", 1), result.out)
        self.assertRegex(result.out.decode(), r"\AERROR \+N\.Ns Failed making api request: "
                         + pattern + r"\n\Z")

    def test_base_url_without_http_or_https(self):
        port = FX.http.port
        # (TARNEL_HOST, command, the rest of the line before the hint)
        cases = [
            (f"127.0.0.1:{port}", ["put", "x"], 'POST "": unsupported protocol scheme ""'),
            (f"localhost:{port}", ["get", "abc"],
             f'GET "localhost:{port}": unsupported protocol scheme "localhost"'),
            ("svc.example", ["get", "abc"],
             'GET "svc.example/api/data/abc": unsupported protocol scheme ""'),
            ("", ["put", "x"], 'POST "api/data": unsupported protocol scheme ""'),
            (f"ftp://127.0.0.1:{port}", ["put", "x"],
             f'POST "ftp://127.0.0.1:{port}/api/data": unsupported protocol scheme "ftp"'),
        ]
        for host, args, text in cases:
            with self.subTest(host=host):
                result = harness.run_tarnel(args, {"TARNEL_HOST": host})
                self.assertEqual(result.out, error_line("Failed making api request: "
                                                        + text + SCHEME))
                self.assertEqual((result.stderr, result.status), (b"", 1))
        with self.subTest("a redirect to another scheme is the service's doing"):
            FX.http.on(harness.redirect(302, f"ftp://127.0.0.1:{port}/x"))
            result = harness.run_tarnel(["get", "abc"], {"TARNEL_HOST": FX.http.base_url})
            self.assertLine(result, r'GET "ftp://[^"]*": unsupported protocol scheme "ftp"')

    def test_built_in_address_is_a_placeholder(self):
        # Names under .example never resolve; the resolver is kept from waiting for a server
        # that does not answer.
        env = {"RES_OPTIONS": "timeout:1 attempts:1"}
        result = harness.run_tarnel(["get", "abc"], env)
        self.assertLine(result, r'GET "' + harness.BUILT_IN_BASE + r'/api/data/abc": '
                        r"[^\n]*tarnel\.example" + PLACEHOLDER)
        with self.subTest("a name of the user's own that does not resolve"):
            result = harness.run_tarnel(["get", "abc"], {**env, "TARNEL_HOST": "http://svc.invalid"})
            self.assertLine(result, r'GET "http://svc\.invalid/api/data/abc": [^;\n]*')

    def test_unknown_certificate_authority(self):
        pki = FX.pki
        service = harness.DevService(tls=(pki.self_signed_cert, pki.self_signed_key)).start()
        self.addCleanup(service.stop)
        expired = harness.DevService(tls=(pki.expired_cert, pki.expired_key)).start()
        self.addCleanup(expired.stop)
        # (base, trust store, hint)
        missing = str(Path(pki.ca).parent / "missing")
        cases = [
            (FX.https.base_url, {}, AUTHORITY),
            # A variable that is set already is not suggested again.
            (FX.https.base_url, {"SSL_CERT_FILE": pki.other_ca}, NOT_IN_FILE),
            (service.base_url, {"SSL_CERT_FILE": pki.ca}, NOT_IN_FILE),
            (FX.https.base_url, {"SSL_CERT_DIR": str(Path(pki.ca).parent)}, AUTHORITY),
            # A path that cannot be read is named with its variable.
            (FX.https.base_url, {"SSL_CERT_FILE": missing},
             f'; SSL_CERT_FILE names "{missing}", which cannot be read: No such file or directory'),
            (FX.https.base_url, {"SSL_CERT_FILE": str(Path(pki.ca).parent)},
             f'; SSL_CERT_FILE names "{Path(pki.ca).parent}", which cannot be read: Is a directory'),
            (FX.https.base_url, {"SSL_CERT_DIR": f"/etc/ssl/certs:{missing}"},
             f'; SSL_CERT_DIR names "{missing}", which cannot be read: No such file or directory'),
            # Known authority, but the certificate is refused for another reason.
            (expired.base_url, {"SSL_CERT_FILE": pki.ca}, ""),
        ]
        for base, trust, hint in cases:
            with self.subTest(base=base, trust=trust):
                result = harness.run_tarnel(["get", "abc"], {"TARNEL_HOST": base, **trust})
                self.assertLine(result, f'GET "{base}/api/data/abc": [^;\\n]*certificate[^;\\n]*'
                                + re.escape(hint))

    def test_unreachable_proxy_names_its_variable(self):
        refused = f"http://127.0.0.1:{FX.closed_port}"
        http_name = f"http://svc.invalid:{FX.http.port}"
        https_name = f"https://svc.invalid:{FX.https.port}"
        # (base, environment, the variable named, or None for no hint)
        cases = [
            (http_name, {"HTTP_PROXY": refused}, "HTTP_PROXY"),
            (http_name, {"http_proxy": refused}, "http_proxy"),
            (https_name, {"https_proxy": refused, "HTTP_PROXY": FX.proxy.url}, "https_proxy"),
            (http_name, {"HTTP_PROXY": "http://proxy.invalid:3128"}, "HTTP_PROXY"),
            # The proxy answered (it refuses hosts it does not know): it was reached.
            ("https://svc.example", {"HTTPS_PROXY": FX.proxy.url}, None),
            # Not proxied: the refused connection is the service's.
            (f"http://127.0.0.1:{FX.closed_port}", {"HTTP_PROXY": FX.proxy.url},
             refused_hint(f"127.0.0.1:{FX.closed_port}")),
        ]
        for base, env, variable in cases:
            with self.subTest(base=base, env=env):
                result = harness.run_tarnel(["get", "abc"], {"TARNEL_HOST": base,
                                                             "SSL_CERT_FILE": FX.pki.ca, **env})
                hint = ("" if variable is None else variable if variable.startswith(";")
                        else f"; the proxy named by {variable} could not be reached")
                self.assertLine(result, f'GET "{base}/api/data/abc": [^;\\n]*' + hint)
                self.assertEqual(FX.http.requests + FX.https.requests, [])

    def test_plain_http_port_and_nothing_listening(self):
        plain_port, closed = FX.http.port, FX.closed_port
        redirecting = FX.https.base_url
        # (base, command, the line after "Failed making api request: ", as a pattern)
        cases = [
            (f"https://127.0.0.1:{plain_port}", ["get", "abc"],
             f'GET "https://127\\.0\\.0\\.1:{plain_port}/api/data/abc": ' + WRONG_VERSION
             + re.escape(plain_hint(f"127.0.0.1:{plain_port}"))),
            (f"https://localhost:{plain_port}/team", ["put", "x"],
             f'POST "https://localhost:{plain_port}/team/api/data": ' + WRONG_VERSION
             + re.escape(plain_hint(f"localhost:{plain_port}"))),
            # The service sent the request on to a port that speaks no TLS: that port is named.
            (redirecting, ["get", "abc"],
             f'GET "https://127\\.0\\.0\\.1:{plain_port}/moved": ' + WRONG_VERSION
             + re.escape(plain_hint(f"127.0.0.1:{plain_port}"))),
            (f"http://127.0.0.1:{closed}", ["get", "abc"],
             f'GET "http://127\\.0\\.0\\.1:{closed}/api/data/abc": '
             + connect_failed("127.0.0.1", closed)
             + re.escape(refused_hint(f"127.0.0.1:{closed}"))),
            (f"https://localhost:{closed}", ["put", "x"],
             f'POST "https://localhost:{closed}/api/data": '
             + connect_failed("localhost", closed)
             + re.escape(refused_hint(f"localhost:{closed}"))),
        ]
        FX.https.on(harness.redirect(302, f"https://127.0.0.1:{plain_port}/moved"))
        for base, args, line in cases:
            with self.subTest(base=base, args=args):
                result = harness.run_tarnel(args, {"TARNEL_HOST": base,
                                                   "SSL_CERT_FILE": FX.pki.ca})
                self.assertLine(result, line)
        with self.subTest("an https:// proxy that speaks without TLS is named, not the service"):
            result = harness.run_tarnel(["get", "abc"], {
                "TARNEL_HOST": "https://svc.example",
                "HTTPS_PROXY": f"https://127.0.0.1:{plain_port}"})
            self.assertLine(result, 'GET "https://svc\\.example/api/data/abc": ' + WRONG_VERSION
                            + re.escape("; the proxy named by HTTPS_PROXY does not speak TLS: "
                                        "try http:// instead of https:// in its URL"))

    def test_plain_http_to_a_port_that_speaks_tls(self):
        port = FX.https.port
        hint = (f"; the service at 127.0.0.1:{port} closed the connection without a reply: "
                "if it speaks TLS, try https:// instead of http://")
        for args, request in ((["get", "abc"], "GET"), (["put", "x"], "POST")):
            with self.subTest(args=args):
                result = harness.run_tarnel(args, {"TARNEL_HOST": f"http://127.0.0.1:{port}"})
                self.assertLine(result, f'{request} "http://127\\.0\\.0\\.1:{port}/[^"]*": '
                                + r"[^;\n]*" + re.escape(hint))


if __name__ == "__main__":
    unittest.main()
