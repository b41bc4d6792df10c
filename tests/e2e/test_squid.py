# SPDX-License-Identifier: Apache-2.0
"""squid as the forward proxy between tarnel and the service: plain http in absolute form, https
through a CONNECT tunnel (the service's certificate from the test authority), a proxy that
refuses (403) and one that wants credentials (407): one squid, listening on a port for each.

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
from harness import error_line  # noqa: E402

FX = None
SQUID = None  # (process, directory, {"open" | "refusing" | "guarded": proxy URL})
DATA = b"the stored secret"
USER, PASSWORD = "alice", "S3cret-pass"

CONFIG = """\
http_port 127.0.0.1:{ports[0]} name=open
http_port 127.0.0.1:{ports[1]} name=refusing
http_port 127.0.0.1:{ports[2]} name=guarded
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
            config.write(CONFIG.format(ports=ports, d=directory, logs=logs))
        # -N: in the foreground; -d 1: the log on standard error too.
        return ["squid", "-N", "-d", "1", "-f", path]

    process, directory, ports = peers.start_in_front(
        FX, write_config, rb"Accepting HTTP Socket connections at", "tarnel-squid-", ports=3)
    SQUID = (process, directory, {name: f"http://127.0.0.1:{port}"
                                  for name, port in zip(("open", "refusing", "guarded"), ports)})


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


if __name__ == "__main__":
    unittest.main()
