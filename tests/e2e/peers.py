# SPDX-License-Identifier: Apache-2.0
"""Running the servers that users run in front of the service (nginx, squid) as the tests' own
processes: on 127.0.0.1, with a configuration written at test time into a temporary directory,
ready once their log says so, and stopped at the end of the module."""

from __future__ import annotations

import os
import re
import select
import shutil
import socket
import subprocess
import tempfile
import threading
import time


def free_port() -> int:
    """A port of 127.0.0.1 that nothing listens on now. The peer binds it a moment later; should
    another process take it first, the peer fails to start and start_peer tries another."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class PeerProcess:
    """A server program run with `argv`, whose log goes to standard error. It counts as started
    once a line of that log matches `ready`; the log is kept for failure messages."""

    def __init__(self, argv: list, ready: bytes, cwd: str, limit: float = 60.0):
        self.argv = argv
        self.log = bytearray()
        self.process = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.ready = self._await(re.compile(ready), time.monotonic() + limit)
        # From now on the log is only kept, so that the peer never blocks on a full pipe.
        self._drain = threading.Thread(target=self._keep_log, daemon=True)
        self._drain.start()
        if not self.ready:
            self.stop()

    def _await(self, ready: re.Pattern, end: float) -> bool:
        stream = self.process.stderr
        line = b""
        while True:
            readable, _, _ = select.select([stream], [], [], max(0.0, end - time.monotonic()))
            if not readable:
                return False
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                return False
            self.log += chunk
            line += chunk
            *complete, line = line.split(b"\n")
            if any(ready.search(one) for one in complete):
                return True

    def _keep_log(self) -> None:
        while True:
            chunk = os.read(self.process.stderr.fileno(), 65536)
            if not chunk:
                return
            self.log += chunk

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._drain.join()
        self.process.stderr.close()


def start_peer(write_config, ready: bytes, prefix: str, ports: int = 1, tries: int = 3):
    """Starts a peer in a new temporary directory: `write_config(directory, ports)` writes its
    configuration for a list of `ports` free ports and returns the command line. Returns
    (process, directory, ports); a peer that does not start is tried again on other ports, in
    case one was taken in the meantime."""
    for _ in range(tries):
        directory = tempfile.mkdtemp(prefix=prefix)
        chosen = []
        while len(chosen) < ports:
            port = free_port()
            if port not in chosen:
                chosen.append(port)
        peer = PeerProcess(write_config(directory, chosen), ready, directory)
        if peer.ready:
            return peer, directory, chosen
        log = peer.log.decode(errors="replace")
        shutil.rmtree(directory, ignore_errors=True)
    raise RuntimeError(f"{peer.argv[0]} did not start:\n{log}")


def start_in_front(fx, write_config, ready: bytes, prefix: str, ports: int = 1):
    """start_peer for a peer in front of the service fixture `fx`, which is stopped too should
    the peer not start."""
    try:
        return start_peer(write_config, ready, prefix, ports)
    except BaseException:
        fx.stop()
        raise


def stop_in_front(fx, process: PeerProcess, directory: str) -> None:
    """Stops a peer of start_in_front and removes its directory, then stops `fx`."""
    process.stop()
    shutil.rmtree(directory, ignore_errors=True)
    fx.stop()
