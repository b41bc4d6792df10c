# SPDX-License-Identifier: Apache-2.0
"""nginx as the TLS front of the service, as a service is run for real: tarnel talks to nginx over
HTTP/2 or HTTP/1.1, whichever ALPN settles on, and nginx passes the requests on to the development
service over plain HTTP/1.1, compressing what it sends back with gzip where it can. A third front
speaks HTTP/2 without compression: it sends a reply's content-length, and for a larger body ends
the stream in an empty DATA frame after the last one."""

import gzip
import os
import re
import ssl
import sys
import unittest
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))  # also when run by file name

import harness  # noqa: E402
import peers  # noqa: E402
from harness import error_line, raw_form, redirect, reply  # noqa: E402

FX = None
NGINX = None  # (process, directory, {protocol: base URL}, base URL of the front without gzip)
DATA = b"the stored secret"
TEXT = b"a secret that compresses well, " * 200

CONFIG = """\
daemon off;
master_process off;
pid {d}/nginx.pid;
error_log stderr notice;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {d}/body;
  proxy_temp_path {d}/proxy;
  fastcgi_temp_path {d}/fastcgi;
  uwsgi_temp_path {d}/uwsgi;
  scgi_temp_path {d}/scgi;
  ssl_certificate {cert};
  ssl_certificate_key {key};
  gzip on;
  gzip_types *;
  gzip_min_length 1;
  gzip_proxied any;
  proxy_http_version 1.1;
  proxy_set_header Host $host:$server_port;
  proxy_set_header X-Front-Protocol $server_protocol;
  server {{
    listen 127.0.0.1:{h2} ssl http2;
    location / {{ proxy_pass http://127.0.0.1:{backend}; }}
  }}
  server {{
    listen 127.0.0.1:{h1} ssl;
    location / {{ proxy_pass http://127.0.0.1:{backend}; }}
  }}
  server {{
    listen 127.0.0.1:{h2plain} ssl http2;
    gzip off;
    location / {{ proxy_pass http://127.0.0.1:{backend}; }}
  }}
}}
"""


def setUpModule():
    global FX, NGINX
    FX = harness.start_fixture()

    def write_config(directory, ports):
        path = f"{directory}/nginx.conf"
        with open(path, "w") as config:
            config.write(CONFIG.format(d=directory, cert=FX.pki.server_cert,
                                       key=FX.pki.server_key, h2=ports[0], h1=ports[1],
                                       h2plain=ports[2], backend=FX.http.port))
        # -e: the log before the configuration is read goes to standard error too, not to the
        # system's log file.
        return ["nginx", "-p", directory, "-c", path, "-e", "stderr"]

    # Written once the listening sockets are open, as the last line of the start-up report.
    process, directory, ports = peers.start_in_front(
        FX, write_config, rb"getrlimit\(RLIMIT_NOFILE\)", "tarnel-nginx-", ports=3)
    NGINX = (process, directory, {"HTTP/2.0": f"https://127.0.0.1:{ports[0]}",
                                  "HTTP/1.1": f"https://127.0.0.1:{ports[1]}"},
             f"https://127.0.0.1:{ports[2]}")


def tearDownModule():
    peers.stop_in_front(FX, *NGINX[:2])


class NginxFrontTest(unittest.TestCase):
    def setUp(self):
        FX.reset()

    def run_through(self, base, args):
        return harness.run_tarnel(args, {"TARNEL_HOST": base, "SSL_CERT_FILE": FX.pki.ca})

    def test_requests_through_the_front(self):
        # (arguments, rule for the service or None, expected output, expected status)
        cases = [
            (["get", "abc"], None, DATA, 0),
            (["get", "-raw", "abc"], None, raw_form("abc", DATA), 0),
            (["get", "from"], redirect(302, "/api/data/abc"), DATA, 0),
            (["get", "text"], reply(200, TEXT, headers=(("Content-Type", "text/plain"),)), TEXT,
             0),
            (["get", "unknown"], None, "404 Not Found", 1),
        ]
        for protocol, base in NGINX[2].items():
            for args, rule, expected, status in cases:
                with self.subTest(protocol=protocol, args=args):
                    FX.reset()
                    FX.http.store_data("abc", DATA)
                    if rule is not None:
                        FX.http.on(rule, path=f"/api/data/{args[-1]}", times=1)
                    result = self.run_through(base, args)
                    note = b""
                    if isinstance(expected, str):
                        expected = error_line(
                            f"Failure response code from backend ({base}): {expected}")
                        note = harness.NO_DATA_NOTE
                    self.assertEqual((result.out, result.stderr, result.status),
                                     (expected, note, status))
                    self.assertEqual({r.header("X-Front-Protocol") for r in FX.http.requests},
                                     {protocol})

    def test_put_through_the_front(self):
        for protocol, base in NGINX[2].items():
            with self.subTest(protocol=protocol):
                FX.reset()
                result = self.run_through(base, ["put", "-once", "over", "the", "front"])
                self.assertEqual((result.stderr, result.status), (b"", 0), result.out)
                match = re.fullmatch(rb"tarnel get (\S+)\ncurl (\S+)\n", result.stdout)
                self.assertIsNotNone(match, result.stdout)
                stored = FX.http.stored(match.group(1).decode())
                self.assertEqual((stored.data, stored.once), (b"over the front", True))
                (request,) = FX.http.requests
                self.assertEqual((request.method, request.header("X-Front-Protocol")),
                                 ("POST", protocol))

    def test_secrets_of_every_size_through_an_http2_front(self):
        # Without gzip the front sends a content-length and, above a few KiB, the end of the
        # stream in an empty frame of its own; with gzip it sends no length. Either reply is whole.
        fronts = {"plain": NGINX[3], "gzip": NGINX[2]["HTTP/2.0"]}
        for size in (10, 5_000, 40_000, 200_000, 1 << 20):
            data = os.urandom(size // 2 + 1).hex().encode()[:size]
            for coding, base in fronts.items():
                with self.subTest(size=size, coding=coding):
                    FX.reset()
                    FX.http.store_data("big", data, once=True)
                    result = self.run_through(base, ["get", "big"])
                    self.assertEqual((result.stderr, result.status), (b"", 0), result.out[:200])
                    self.assertEqual(result.out, data)
                    self.assertEqual([r.header("X-Front-Protocol") for r in FX.http.requests],
                                     ["HTTP/2.0"])

    def test_the_front_compresses_the_reply(self):
        # What tarnel was sent in the case above: the front's reply to a client that takes gzip.
        FX.http.on(reply(200, TEXT, headers=(("Content-Type", "text/plain"),)))
        context = ssl.create_default_context(cafile=FX.pki.ca)
        request = urllib.request.Request(NGINX[2]["HTTP/1.1"] + "/api/data/text",
                                         headers={"Accept-Encoding": "gzip"})
        with urllib.request.urlopen(request, context=context, timeout=30) as answer:
            self.assertEqual(answer.headers["Content-Encoding"], "gzip")
            self.assertEqual(gzip.decompress(answer.read()), TEXT)


if __name__ == "__main__":
    unittest.main()
