# SPDX-License-Identifier: Apache-2.0
"""A program run on a pseudo-terminal of its own, as a person's shell starts it (the leader of a
new session, the terminal its controlling one) and answered at its prompts as a person types."""

from __future__ import annotations

import os
import select
import signal
import time
from typing import NamedTuple, Optional

# Long past a slow run under the sanitizers: it only stops a program that hangs, and nothing
# waits for it to pass.
LIMIT = 300.0


class Shown(NamedTuple):
    """How a run on the terminal ended. `status` is the exit status as subprocess gives it (-N
    for signal N), or None when the run had not ended within the limit and its process group was
    killed; `shown` is everything written to the terminal, byte for byte."""
    status: Optional[int]
    shown: bytes


def on_terminal(argv: list, answers=(), env: Optional[dict] = None, cwd: Optional[str] = None,
                limit: float = LIMIT) -> Shown:
    """Runs `argv` (looked up in the PATH of `env`) in `cwd` with `env`, both this process's
    unless given, on a new pseudo-terminal. Each of `answers`, (bytes awaited, bytes typed) in
    order, is typed once its awaited bytes are shown after those of the answer before. The run
    ends when the program has ended and nothing holds the terminal open any more."""
    pid, terminal = os.forkpty()
    if pid == 0:  # pragma: no cover - the child
        try:
            if cwd is not None:
                os.chdir(cwd)
            if env is None:
                os.execvp(argv[0], argv)
            else:
                os.execvpe(argv[0], argv, env)
        except OSError as error:
            os.write(2, f"{argv[0]}: {error}\n".encode())
        finally:
            os._exit(127)
    deadline = time.monotonic() + limit
    shown = bytearray()
    process = os.pidfd_open(pid)  # readable once the program has ended
    try:
        ended = (_show_and_answer(terminal, list(answers), shown, deadline)
                 and _readable(process, deadline))
    finally:
        os.close(terminal)
        os.close(process)
    if not ended:
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:  # the group ended on its own meanwhile
            pass
    _, status = os.waitpid(pid, 0)
    return Shown(os.waitstatus_to_exitcode(status) if ended else None, bytes(shown))


def _show_and_answer(terminal: int, pending: list, shown: bytearray, deadline: float) -> bool:
    """Adds what `terminal` shows to `shown` and types the pending answers as they fall due,
    until the terminal is closed (True) or the deadline passes (False)."""
    searched = 0  # where the next awaited bytes are looked for from
    while True:
        while pending and (found := shown.find(pending[0][0], searched)) >= 0:
            searched = found + len(pending[0][0])
            try:
                os.write(terminal, pending.pop(0)[1])
            except OSError:  # EIO: the program has let go of the terminal; its end is read next
                pass
        if not _readable(terminal, deadline):
            return False
        try:
            chunk = os.read(terminal, 65536)
        except OSError:  # EIO: nothing holds the terminal open any more
            return True
        if not chunk:
            return True
        shown += chunk


def _readable(fd: int, deadline: float) -> bool:
    ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
    return bool(ready)
