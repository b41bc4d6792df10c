# SPDX-License-Identifier: Apache-2.0
"""squid as the forward proxy between tarnel and the service: plain http in absolute form, https
through a CONNECT tunnel (the service's certificate from the test authority), a proxy that
refuses (403), one that wants credentials (407), and an https proxy (tarnel speaks TLS to squid,
whose certificate is from the test authority too): one squid, listening on a port for each.

squid resolves svc.invalid to 127.0.0.1 from a hosts file of its own: tarnel never sends requests
for loopback addresses through a proxy."""

import os
import re
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))  # also when run by file name

import harness  # noqa: E402
import peers  # noqa: E402
from harness import error_line, raw  # noqa: E402

FX = None
SQUID = None  # (process, directory, {"open" | "refusing" | "guarded" | "tls": proxy URL})
DATA = b"the stored secret"
# A refused body holds this, so that printing any of it shows.
SECRET = b"SECRET-" + b"0123456789abcdef" * 64
USER, PASSWORD = "alice", "S3cret-pass"

CONFIG = """\
http_port 127.0.0.1:{ports[0]} name=open
http_port 127.0.0.1:{ports[1]} name=refusing
http_port 127.0.0.1:{ports[2]} name=guarded
https_port 127.0.0.1:{ports[3]} name=tls tls-cert={cert} tls-key={key}
pid_filename {logs}/squid.pid
cache_log {logs}/cache.log
access_log none
cache_store_log none
coredump_dir {logs}
hosts_file {d}/hosts
dns_nameservers 127.0.0.1
cache deny all
cache_mem 8 MB
netdb_filename none
pinger_enable off
shutdown_lifetime 0 seconds
auth_param basic program /usr/lib/squid/basic_ncsa_auth {d}/passwords
auth_param basic realm tarnel
acl refusing myportname refusing
acl guarded myportname guarded
acl authenticated proxy_auth REQUIRED
http_access deny refusing
http_access deny guarded !authenticated
http_access allow all
"""


def setUpModule():
    global FX, SQUID
    FX = harness.start_fixture()

    def write_config(directory, ports):
        # Run as root, squid works as its own user: it must reach the directory, and write its
        # logs.
        os.chmod(directory, 0o755)
        logs = os.path.join(directory, "logs")
        os.mkdir(logs)
        os.chmod(logs, 0o777)
        with open(os.path.join(directory, "hosts"), "w") as hosts:
            hosts.write("127.0.0.1 svc.invalid\n")
        hashed = subprocess.run(["openssl", "passwd", "-1", PASSWORD], check=True,
                                capture_output=True, text=True).stdout.strip()
        with open(os.path.join(directory, "passwords"), "w") as passwords:
            passwords.write(f"{USER}:{hashed}\n")
        path = os.path.join(directory, "squid.conf")
        with open(path, "w") as config:
            # squid reads the key before it gives up root.
            config.write(CONFIG.format(ports=ports, d=directory, logs=logs,
                                       cert=FX.pki.server_cert, key=FX.pki.server_key))
        # -N: in the foreground; -d 1: the log on standard error too.
        return ["squid", "-N", "-d", "1", "-f", path]

    # The https port, the last, is the last to be opened.
    process, directory, ports = peers.start_in_front(
        FX, write_config, rb"Accepting HTTPS Socket connections at", "tarnel-squid-", ports=4)
    schemes = {"open": "http", "refusing": "http", "guarded": "http", "tls": "https"}
    SQUID = (process, directory, {name: f"{scheme}://127.0.0.1:{port}"
                                  for (name, scheme), port in zip(schemes.items(), ports)})


def tearDownModule():
    peers.stop_in_front(FX, *SQUID[:2])


class SquidProxyTest(unittest.TestCase):
    def test_through_the_proxy(self):
        proxies = SQUID[2]
        with_password = proxies["guarded"].replace("http://", f"http://{USER}:{PASSWORD}@")
        http, https = f"http://svc.invalid:{FX.http.port}", f"https://svc.invalid:{FX.https.port}"
        # (base URL, proxy, expected output: the data, or the line's message)
        cases = [
            (http, proxies["open"], DATA),
            (https, proxies["open"], DATA),
            (http, proxies["refusing"],
             f"Failure response code from backend ({http}): 403 Forbidden"),
            (https, proxies["refusing"], f'Failed making api request: GET "{https}/api/data/abc": '
                                         "CONNECT tunnel failed, response 403"),
            (http, proxies["guarded"],
             f"Failure response code from backend ({http}): 407 Proxy Authentication Required"),
            (https, proxies["guarded"], f'Failed making api request: GET "{https}/api/data/abc": '
                                        "CONNECT tunnel failed, response 407"),
            (http, with_password, DATA),
            (https, with_password, DATA),
        ]
        for base, via, expected in cases:
            with self.subTest(base=base, proxy=via):
                FX.reset()
                for service in (FX.http, FX.https):
                    service.store_data("abc", DATA)
                env = {"TARNEL_HOST": base, "HTTP_PROXY": via, "HTTPS_PROXY": via,
                       "SSL_CERT_FILE": FX.pki.ca}
                result = harness.run_tarnel(["get", "abc"], env)
                ok = expected == DATA
                self.assertEqual((result.out, result.stderr, result.status),
                                 (expected if ok else error_line(expected), b"", 0 if ok else 1))
                reached = FX.http.requests + FX.https.requests
                self.assertEqual(len(reached), 1 if ok else 0)

    def test_put_through_the_proxy(self):
        for base in (f"http://svc.invalid:{FX.http.port}", f"https://svc.invalid:{FX.https.port}"):
            with self.subTest(base=base):
                FX.reset()
                proxy = SQUID[2]["open"]
                env = {"TARNEL_HOST": base, "HTTP_PROXY": proxy, "HTTPS_PROXY": proxy,
                       "SSL_CERT_FILE": FX.pki.ca}
                result = harness.run_tarnel(["put", "-once", "via", "squid"], env)
                self.assertEqual((result.stderr, result.status), (b"", 0), result.out)
                match = re.fullmatch(rb"tarnel get (\S+)\ncurl (\S+)\n", result.stdout)
                self.assertIsNotNone(match, result.stdout)
                service = FX.https if base.startswith("https") else FX.http
                self.assertEqual(service.stored(match.group(1).decode()).data, b"via squid")


class HttpsProxyTest(unittest.TestCase):
    """tarnel speaks TLS to the proxy too: the proxy's certificate is verified against the same
    trust store and under the same TLS policy as the service's, and only the service's close
    alert says that its reply is whole."""

    def setUp(self):
        FX.reset()

    def test_the_proxy_is_verified_as_the_service_is(self):
        proxy = SQUID[2]["tls"]
        http, https = f"http://svc.invalid:{FX.http.port}", f"https://svc.invalid:{FX.https.port}"
        pki = FX.pki
        # Keys stronger than the test authority's P-256 keys: no handshake can pass.
        strict = FX.file("strict-openssl.cnf", b"openssl_conf = init\n[init]\nssl_conf = ssl\n"
                         b"[ssl]\nsystem_default = tls\n[tls]\n"
                         b"CipherString = DEFAULT:@SECLEVEL=4\n")
        fifo = os.path.join(FX.directory, "trust-fifo")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)

        def refused(base, variable, hint):
            return (f'Failed making api request: GET "{base}/api/data/abc": '
                    r"[^;\n]*" + re.escape(hint.replace("VAR", variable)))
        other = "the file that SSL_CERT_FILE names does not hold the certificate authority of the " \
                "proxy named by VAR"
        # (base, trust store and policy, the data, or the pattern of the line's message)
        cases = [
            (http, {"SSL_CERT_FILE": pki.ca}, DATA),
            (https, {"SSL_CERT_FILE": pki.ca}, DATA),
            (http, {"SSL_CERT_DIR": pki.ca_dir}, DATA),
            # The proxy's authority is not in the store: it is refused, and named, even where the
            # service speaks no TLS at all.
            (http, {"SSL_CERT_FILE": pki.other_ca}, refused(http, "HTTP_PROXY", "; " + other)),
            (https, {"SSL_CERT_FILE": pki.other_ca}, refused(https, "HTTPS_PROXY", "; " + other)),
            (https, {}, refused(https, "HTTPS_PROXY", "; to trust the certificate authority of "
                                "the proxy named by VAR, name its file in SSL_CERT_FILE")),
            (http, {"SSL_CERT_FILE": pki.ca, "OPENSSL_CONF": strict},
             refused(http, "HTTP_PROXY", "; the TLS handshake that failed is the one with the "
                     "proxy named by VAR")),
            # The proxy's trust store holds the run until the deadline ends it.
            (http, {"SSL_CERT_FILE": fifo},
             re.escape(f'Failed making api request: GET "{http}/api/data/abc": deadline '
                       "exceeded: no reply within 3 seconds")),
        ]
        for base, trust, expected in cases:
            with self.subTest(base=base, trust=trust):
                FX.reset()
                for service in (FX.http, FX.https):
                    service.store_data("abc", DATA)
                result = harness.run_tarnel(["get", "abc"], {
                    "TARNEL_HOST": base, "HTTP_PROXY": proxy, "HTTPS_PROXY": proxy, **trust})
                reached = FX.http.requests + FX.https.requests
                if expected == DATA:
                    self.assertEqual((result.out, result.stderr, result.status), (DATA, b"", 0))
                    self.assertEqual(len(reached), 1)
                    continue
                self.assertEqual((result.stderr, result.status), (b"", 1), result.out)
                self.assertRegex(result.out.decode(), r"\AERROR \+N\.Ns " + expected + r"\n\Z")
                self.assertEqual(reached, [])

    def test_a_reply_cut_behind_the_proxy_is_refused(self):
        # The service closes without its close alert; squid then ends its own TLS session with
        # tarnel with one, which says nothing of the service's reply.
        head = b"HTTP/1.1 200 OK\r\nConnection: close\r\n"
        https = f"https://svc.invalid:{FX.https.port}"
        # (base, proxy: none, plain http, or https)
        routes = [(FX.https.base_url, None), (https, SQUID[2]["open"]), (https, SQUID[2]["tls"])]
        for base, proxy in routes:
            env = {"TARNEL_HOST": base, "SSL_CERT_FILE": FX.pki.ca}
            if proxy is not None:
                env["HTTPS_PROXY"] = proxy
            with self.subTest(proxy=proxy):
                FX.reset()
                FX.https.on(raw(head, SECRET, close_alert=False), path="/api/data/abc")
                FX.https.on(raw(head, DATA, close_alert=True), path="/api/data/alert")
                cut = harness.run_tarnel(["get", "abc"], env)
                self.assertEqual((cut.stderr, cut.status), (b"", 1), cut.out[:2000])
                self.assertEqual(cut.out, error_line(
                    f'Failed to make api request: GET "{base}/api/data/abc": the connection ended '
                    "without the TLS close alert, so the reply may be cut short"))
                whole = harness.run_tarnel(["get", "alert"], env)
                self.assertEqual((whole.out, whole.stderr, whole.status), (DATA, b"", 0))


if __name__ == "__main__":
    unittest.main()
