#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Reads a trace written by strace -f of connect, sendto, sendmsg and sendmmsg, and fails when
any of them named an address that is not on this machine: every IPv4 address must be in
127.0.0.0/8, every IPv6 address ::1 (or an IPv4 loopback address mapped into IPv6), and every
other address a Unix socket, the kernel's netlink or no address at all. A call that names no
address sends to the one its socket was connected to, which its connect call named. Calls that
failed count too: a test must not even try to leave the machine.

Usage: tools/loopback_trace.py <trace>
"""

from __future__ import annotations

import ipaddress
import re
import sys

CALLS = ("connect", "sendto", "sendmsg", "sendmmsg")
# The start of a traced call of one of CALLS, after the process id and any time stamp.
_CALL = re.compile(r"^(?:\[pid +)?\d+\]? +(?:[\d:.]+ +)?(" + "|".join(CALLS) + r")\(")
# Each socket address that strace prints, with what follows its family up to the closing brace.
_ADDRESS = re.compile(r"\{sa_family=(AF_[A-Z0-9]+)([^{}]*)\}")
_IPV4 = re.compile(r'sin_addr=inet_addr\("([^"]*)"\)')
_IPV6 = re.compile(r'inet_pton\(AF_INET6, "([^"]*)"')
# Families that never leave the machine; AF_UNSPEC is how a connected datagram socket is
# disconnected.
_LOCAL_FAMILIES = ("AF_UNIX", "AF_LOCAL", "AF_NETLINK", "AF_UNSPEC")


def _loopback(text: str) -> bool:
    try:
        address = ipaddress.ip_address(text)
    except ValueError:
        return False
    if isinstance(address, ipaddress.IPv6Address) and address.ipv4_mapped is not None:
        address = address.ipv4_mapped
    return address.is_loopback


def offence(line: str) -> str | None:
    """What is wrong with one line of the trace: the address it names that is not on this
    machine, or None where it names none or only such addresses (or is not a traced call)."""
    if not _CALL.match(line):
        return None
    for family, rest in _ADDRESS.findall(line):
        if family in _LOCAL_FAMILIES:
            continue
        pattern = {"AF_INET": _IPV4, "AF_INET6": _IPV6}.get(family)
        found = pattern.search(rest) if pattern else None
        if found is None:
            return f"an address of family {family}"
        if not _loopback(found.group(1)):
            return found.group(1)
    return None


def offences(lines) -> list[str]:
    """The lines of the trace that name an address off the machine, each with that address."""
    found = []
    for line in lines:
        wrong = offence(line)
        if wrong is not None:
            found.append(f"{wrong}: {line.rstrip()}")
    return found


def calls(lines) -> int:
    return sum(1 for line in lines if _CALL.match(line))


def main(argv: list) -> int:
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8", errors="replace") as trace:
        lines = trace.readlines()
    wrong = offences(lines)
    for line in wrong:
        print(f"not loopback: {line}")
    if wrong:
        print(f"{len(wrong)} of {calls(lines)} traced calls named an address off this machine")
        return 1
    print(f"{calls(lines)} traced calls, all to loopback, Unix sockets or the kernel")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
