#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A local stand-in for the tarnel secret-sharing service, run as a developer runs it:

    python3 tools/dev_service.py [--port 8080] [--tls] [--background]

It prints the base URL on its first line (and, with --tls, the export lines that make tarnel and
curl trust its certificate authority) and serves until Ctrl-C or SIGTERM, after which it removes
what it made. With --background it returns once it listens, leaving the service in a process of
its own, and prints how to stop that. The service itself is the package local_service beside
this file, which the end-to-end tests import."""

from __future__ import annotations

import argparse
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading

from local_service.certificates import make_pki
from local_service.service import DevService


class _Stopped(Exception):
    """Raised in the main thread by SIGTERM, SIGINT (Ctrl-C) or SIGHUP."""


_STOP_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def _stop(signum, frame) -> None:  # noqa: ARG001 - the signal module's interface
    # Later signals are ignored, so that nothing interrupts the cleanup this one starts.
    for other in _STOP_SIGNALS:
        signal.signal(other, signal.SIG_IGN)
    raise _Stopped()


def main() -> int:
    parser = argparse.ArgumentParser(description="Serve the tarnel data API locally.")
    parser.add_argument("--port", type=int, default=0, help="port (default: any free port)")
    parser.add_argument("--host", default="127.0.0.1", help="address to bind")
    parser.add_argument("--tls", action="store_true",
                        help="serve HTTPS with a certificate authority made on the spot, in a "
                        "temporary directory that is removed when the service stops")
    parser.add_argument("--cert", help="certificate file for HTTPS (with --key)")
    parser.add_argument("--key", help="key file for HTTPS (with --cert)")
    parser.add_argument("-v", "--verbose", action="store_true", help="log every request")
    parser.add_argument("--background", action="store_true",
                        help="return once the service listens, leaving it serving in a process "
                        "of its own; prints how to stop it")
    options = parser.parse_args()
    if bool(options.cert) != bool(options.key):
        parser.error("--cert and --key go together")

    # SIGINT is taken even where it was ignored (a background job of a script): the service is
    # meant to be stopped with it.
    for signum in _STOP_SIGNALS:
        signal.signal(signum, _stop)
    pki_dir = None
    service = None
    try:
        tls = (options.cert, options.key) if options.cert else None
        if tls is None and options.tls:
            # The authority's key is in here: it goes when the service stops, however it stops.
            pki_dir = tempfile.mkdtemp(prefix="tarnel-dev-")
            try:
                pki = make_pki(pki_dir)
            except FileNotFoundError:
                print("dev_service.py: --tls makes its certificate authority with the openssl "
                      "command, which is not installed (Debian: openssl)", file=sys.stderr)
                return 1
            except subprocess.CalledProcessError as error:
                said = (error.stderr or "").strip().splitlines()
                print(f"dev_service.py: openssl {error.cmd[1]} failed making the certificate "
                      f"authority (status {error.returncode})" + (f": {said[-1]}" if said else ""),
                      file=sys.stderr)
                return 1
            tls = (pki.server_cert, pki.server_key)
        elif tls is not None:
            try:
                ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER).load_cert_chain(*tls)
            except OSError as error:
                print(f"dev_service.py: cannot use --cert {options.cert} with --key "
                      f"{options.key}: {error.strerror or error}", file=sys.stderr)
                return 1
        try:
            # Listens from here on: connections wait in the backlog until it serves.
            service = DevService(options.host, options.port, tls, verbose=options.verbose)
        except OSError as error:
            print(f"dev_service.py: cannot serve on {options.host} port {options.port}: "
                  f"{error.strerror or error}", file=sys.stderr)
            return 1
        lines = [service.base_url]
        if pki_dir is not None:
            ca = os.path.join(pki_dir, "ca.pem")
            lines += ["# the service's certificate authority, for tarnel and for curl (the",
                      f"# directory {pki_dir} is removed when the service stops):",
                      f"export SSL_CERT_FILE={ca}",
                      f"export CURL_CA_BUNDLE={ca}"]
        if options.background:
            child = os.fork()  # before any thread starts
            if child != 0:
                # What remains to stop and remove belongs to the child now.
                service.hand_over()
                service = pki_dir = None
                lines.append(f"# serving in the background; stop it with: kill {child}")
                print("\n".join(lines), flush=True)
                return 0
            # Nothing of the caller's standard input and output is held: a caller that reads
            # the output to its end, as $(...) does, is not kept waiting.
            devnull = os.open(os.devnull, os.O_RDWR)
            os.dup2(devnull, 0)
            os.dup2(devnull, 1)
            os.close(devnull)
        # The service's threads never take the stop signals: one taken there would leave the main
        # thread asleep below, not knowing. Any that came meanwhile arrive at the unblocking.
        signal.pthread_sigmask(signal.SIG_BLOCK, _STOP_SIGNALS)
        try:
            service.start()
        finally:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, _STOP_SIGNALS)
        if not options.background:
            try:
                print("\n".join(lines), flush=True)
            except BrokenPipeError:
                pass  # nobody reads any more; serve all the same
        threading.Event().wait()
    except _Stopped:
        pass
    finally:
        for signum in _STOP_SIGNALS:
            signal.signal(signum, signal.SIG_IGN)
        if service is not None:
            service.stop()
        if pki_dir is not None:
            shutil.rmtree(pki_dir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
