#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The measuring half of the benchmark: bench/run.sh sets up nginx and the trust sets, then runs
this. It checks every command once, times each pair with hyperfine, interleaved, counts each
command's minor page faults and peak memory, and prints the table (and writes the numbers as
JSON).

Each command runs in an environment built here from nothing (PATH, HOME and only what the case
needs), never in the caller's: variables such as SSL_CERT_FILE or CURL_CA_BUNDLE would otherwise
change what each client loads.
"""

import argparse
import json
import os
import re
import shlex
import socket
import statistics
import subprocess
import sys
import tempfile
import time

PATH = "/usr/local/bin:/usr/bin:/bin"
MIB = 1 << 20
SECRET = b"this is my secret text"
PUT_TEXT = "this is my secret text"
PUT_BODY = '{"data_value":"this is my secret text","lang":"en","client_version":"0.1.2"}'
RESP_ID = "5f0c9a3e71d2b864"
RESP_URL = "https://tarnel.example/collect/5f0c9a3e71d2b864"
PUT_OUTPUT = f"tarnel get {RESP_ID}\ncurl {RESP_URL}\n".encode()
# Runs that never reach the network, against the trivial program that loads the same shared
# libraries: what tarnel adds to loading them.
STARTUP_TARGET = 1.1
# tarnel get over HTTPS against the floor client with the same shared OpenSSL.
FLOOR_TARGET = 1.1
MEMORY_TARGET = 2.0  # peak resident set of the 16 MiB get, as a multiple of the body
# put -encrypt and get -key against plain put and get: the cost of encrypting end to end.
ENCRYPT_TARGET = 1.15
ENCRYPT_MEMORY_TARGET = 3.0  # their 16 MiB runs, as a multiple of the plaintext


class Command:
    """One side of a pair: argv, environment, the exit status it should end with, and a check of
    its standard output (None: not checked)."""

    def __init__(self, label, argv, env, status=0, output=None, protocol=None):
        self.label = label
        self.argv = argv
        self.env = env
        self.status = status
        self.output = output
        self.protocol = protocol  # the protocol nginx must log for the request, if any


class Pair:
    def __init__(self, name, tarnel, other, target, metric="cpu", output="null", body=None,
                 memory_target=MEMORY_TARGET):
        self.name = name
        self.tarnel = tarnel
        self.other = other
        self.target = target  # the ratio aimed at, or None: only reported
        self.metric = metric  # which ratio the target is for: "cpu" or "wall"
        self.output = output  # where both commands write: "null" (/dev/null) or "pipe"
        self.body = body  # the size of the body fetched, where peak memory is reported
        self.memory_target = memory_target  # tarnel's peak resident set, times `body`


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--work", required=True, help="the run's work dir (home/, access.log)")
    p.add_argument("--tarnel", required=True)
    p.add_argument("--trivial", required=True, help="trivial.c, loading no library but libc")
    p.add_argument("--trivial-libs", required=True,
                   help="trivial.c, loading the shared libraries that tarnel loads")
    p.add_argument("--floor", required=True, help="the minimal HTTPS client (floor.c), static")
    p.add_argument("--floor-dynamic", required=True,
                   help="the same client, linked against the shared OpenSSL")
    p.add_argument("--system-dir", default="/etc/ssl/certs",
                   help="the system's hashed certificate dir (tarnel's default, and the floor's)")
    p.add_argument("--curl", required=True)
    p.add_argument("--hyperfine", required=True)
    p.add_argument("--nginx", default="nginx")
    p.add_argument("--time", default="/usr/bin/time")
    p.add_argument("--http-port", type=int, required=True)
    p.add_argument("--https-port", type=int, required=True)
    p.add_argument("--bundle", required=True, help="system + bench authority, one file (curl)")
    p.add_argument("--ca-file", required=True, help="the bench authority alone (tarnel, with the system dir)")
    p.add_argument("--small-id", required=True)
    p.add_argument("--big-id", required=True)
    p.add_argument("--big-file", required=True)
    p.add_argument("--age-key", required=True,
                   help="the key of the encrypted copies <small-id>e and <big-id>e")
    p.add_argument("--runs", type=int, default=40, help="measured runs of each command")
    p.add_argument("--warmup", type=int, default=3, help="unrecorded rounds before them")
    p.add_argument("--usage-runs", type=int, default=5,
                   help="runs of each command for its page faults and peak memory")
    p.add_argument("--results", help="write the numbers here as JSON")
    p.add_argument("--label", default="", help="what was measured (revision), for the header")
    return p.parse_args()


def build_pairs(a):
    home = os.path.join(a.work, "home")
    http = f"http://127.0.0.1:{a.http_port}"
    https = f"https://127.0.0.1:{a.https_port}"

    def tarnel_env(base=None, tls=False):
        env = {"PATH": PATH, "HOME": home}
        if base is not None:
            env["TARNEL_HOST"] = base
        if tls:
            env["SSL_CERT_FILE"] = a.ca_file
        return env

    plain_env = {"PATH": PATH, "HOME": home}

    def curl(url, tls, data=None):
        argv = [a.curl, "-q", "-sS", "--fail", "-H", "Content-Type: application/json"]
        if tls:
            argv += ["--cacert", a.bundle]
        if data is not None:
            argv += ["--data-binary", data]
        return argv + [url]

    resp = read_resp_data(a.work)
    pairs = []
    for scheme, base, tls, target in (("http", http, False, 0.55), ("https", https, True, 0.35)):
        proto = "HTTP/2.0" if tls else "HTTP/1.1"
        pairs.append(Pair(
            f"get {scheme} vs curl",
            Command("tarnel get", [a.tarnel, "get", a.small_id], tarnel_env(base, tls),
                    output=SECRET, protocol=proto),
            Command("curl", curl(f"{base}/api/data/{a.small_id}", tls), plain_env,
                    output=SECRET, protocol=proto),
            target))
    # The floor: one verified HTTPS GET with nothing else around it (HTTP/1.1, the simplest).
    # Against the shared OpenSSL, as tarnel loads it, with the target; static, which loads
    # nothing, for scale.
    for kind, floor, target in (("dynamic", a.floor_dynamic, FLOOR_TARGET),
                                ("static", a.floor, None)):
        pairs.append(Pair(
            f"get https vs {kind} floor client",
            Command("tarnel get", [a.tarnel, "get", a.small_id], tarnel_env(https, True),
                    output=SECRET, protocol="HTTP/2.0"),
            Command(f"floor ({kind})", [floor, "127.0.0.1", str(a.https_port),
                                        f"/api/data/{a.small_id}", a.ca_file, a.system_dir],
                    plain_env, output=SECRET, protocol="HTTP/1.1"),
            target))
    for scheme, base, tls, target in (("http", http, False, 0.55), ("https", https, True, 0.35)):
        proto = "HTTP/2.0" if tls else "HTTP/1.1"
        pairs.append(Pair(
            f"put {scheme} vs curl",
            Command("tarnel put", [a.tarnel, "put", PUT_TEXT], tarnel_env(base, tls),
                    output=PUT_OUTPUT, protocol=proto),
            Command("curl", curl(f"{base}/api/data", tls, PUT_BODY), plain_env,
                    output=resp, protocol=proto),
            target))
    # Against the trivial program that loads tarnel's libraries, with the target; against the one
    # that loads none, for scale.
    startup = (("tarnel (usage)", Command("tarnel", [a.tarnel], tarnel_env(), status=1)),
               ("put -h", Command("tarnel put -h", [a.tarnel, "put", "-h"], tarnel_env())),
               ("put -x (option error)", Command("tarnel put -x", [a.tarnel, "put", "-x", "hello"],
                                                 tarnel_env(), status=2)))
    for floor, label, target in ((a.trivial_libs, "trivial+libs", STARTUP_TARGET),
                                 (a.trivial, "trivial", None)):
        trivial = Command(label, [floor], plain_env)
        for name, cmd in startup:
            pairs.append(Pair(f"{name} vs {label}", cmd, trivial, target))
    # A large body, against curl in wall time. Both write it into a pipe that hyperfine reads to
    # the end: as in `tarnel get ... | program`, moving the body out is part of the run (tarnel
    # writes it once it is whole; curl as it arrives).
    body = os.path.getsize(a.big_file)
    with open(a.big_file, "rb") as f:
        big = f.read()
    for scheme, base, tls in (("http", http, False), ("https", https, True)):
        proto = "HTTP/2.0" if tls else "HTTP/1.1"
        pairs.append(Pair(
            f"get {body // MIB} MiB {scheme} vs curl",
            Command("tarnel get", [a.tarnel, "get", a.big_id], tarnel_env(base, tls),
                    output=big, protocol=proto),
            Command("curl", curl(f"{base}/api/data/{a.big_id}", tls), plain_env,
                    output=big, protocol=proto),
            1.0, metric="wall", output="pipe", body=body))
    pairs.extend(encrypted_pairs(a, tarnel_env, http, https, big))
    return pairs


def encrypted_pairs(a, tarnel_env, http, https, big):
    """put -encrypt and get -key against plain put and get, the same tarnel in the same run: what
    encrypting end to end costs. The 16 MiB put reads its data from standard input, through a
    shell on both sides (hyperfine runs no redirection itself)."""
    pairs = []
    for scheme, base, tls in (("http", http, False), ("https", https, True)):
        proto = "HTTP/2.0" if tls else "HTTP/1.1"
        pairs.append(Pair(
            f"get -key {scheme} vs get",
            Command("tarnel get -key", [a.tarnel, "get", "-key", a.age_key, a.small_id + "e"],
                    tarnel_env(base, tls), output=SECRET, protocol=proto),
            Command("tarnel get", [a.tarnel, "get", a.small_id], tarnel_env(base, tls),
                    output=SECRET, protocol=proto),
            ENCRYPT_TARGET))
        pairs.append(Pair(
            f"put -encrypt {scheme} vs put",
            Command("tarnel put -encrypt", [a.tarnel, "put", "-encrypt", PUT_TEXT],
                    tarnel_env(base, tls), protocol=proto),
            Command("tarnel put", [a.tarnel, "put", PUT_TEXT], tarnel_env(base, tls),
                    output=PUT_OUTPUT, protocol=proto),
            ENCRYPT_TARGET))
    body = len(big)
    pairs.append(Pair(
        f"get -key {body // MIB} MiB http vs get",
        Command("tarnel get -key", [a.tarnel, "get", "-key", a.age_key, a.big_id + "e"],
                tarnel_env(http), output=big, protocol="HTTP/1.1"),
        Command("tarnel get", [a.tarnel, "get", a.big_id], tarnel_env(http), output=big,
                protocol="HTTP/1.1"),
        None, output="pipe", body=body, memory_target=ENCRYPT_MEMORY_TARGET))
    from_file = 'exec "$0" "$@" < "$TARNEL_BENCH_INPUT"'
    env = {**tarnel_env(http), "TARNEL_BENCH_INPUT": a.big_file}
    pairs.append(Pair(
        f"put -encrypt {body // MIB} MiB http vs put",
        Command("tarnel put -encrypt", ["/bin/sh", "-c", from_file, a.tarnel, "put", "-encrypt"],
                env, protocol="HTTP/1.1"),
        Command("tarnel put", ["/bin/sh", "-c", from_file, a.tarnel, "put"], env,
                output=PUT_OUTPUT, protocol="HTTP/1.1"),
        None, body=body, memory_target=ENCRYPT_MEMORY_TARGET))
    return pairs


def read_resp_data(work):
    with open(os.path.join(work, "nginx.conf")) as conf:
        match = re.search(r"return 201 '([^']*)'", conf.read())
    return match.group(1).encode() if match else None


def last_access(work):
    """The number of lines in nginx's access log and the last of them."""
    try:
        with open(os.path.join(work, "access.log")) as log:
            lines = log.read().splitlines()
    except OSError:
        return 0, ""
    return len(lines), (lines[-1] if lines else "")


def check(cmd, work):
    """Runs the command once; returns None when it behaves, else what went wrong."""
    before = last_access(work)
    try:
        done = subprocess.run(cmd.argv, env=cmd.env, capture_output=True, timeout=20)
    except (OSError, subprocess.TimeoutExpired) as err:
        return str(err)
    if done.returncode != cmd.status:
        text = (done.stdout + done.stderr).decode(errors="replace").strip().splitlines()
        return f"exit status {done.returncode} (expected {cmd.status}): " + (
            text[0] if text else "no output")
    if cmd.output is not None and done.stdout != cmd.output:
        shown = done.stdout[:120].decode(errors="replace")
        return f"unexpected output ({len(done.stdout)} bytes): {shown!r}"
    if cmd.protocol is not None:
        count, line = last_access(work)
        for _ in range(100):  # nginx may write its line a moment after the client is done
            if count != before[0]:
                break
            time.sleep(0.01)
            count, line = last_access(work)
        if count == before[0]:
            return "nginx logged no request"
        if cmd.protocol not in line.split():
            return f"nginx logged {line!r}, expected a request over {cmd.protocol}"
    return None


def hyperfine_once(a, cmd, output, out_dir, index):
    """One run of the command under hyperfine: wall, user and system seconds."""
    out = os.path.join(out_dir, f"{index}.json")
    argv = [a.hyperfine, "-N", "--runs", "1", "--style", "none", "--output", output,
            "--export-json", out]
    if cmd.status != 0:
        argv.append("-i")
    argv.append(shlex.join(cmd.argv))
    done = subprocess.run(argv, env=cmd.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError(f"hyperfine failed for {cmd.label}: "
                           + done.stderr.decode(errors="replace").strip())
    with open(out) as f:
        result = json.load(f)["results"][0]
    if cmd.status != 0 and result["exit_codes"][0] != cmd.status:
        raise RuntimeError(f"{cmd.label} exited {result['exit_codes'][0]}, expected {cmd.status}")
    return result["times"][0], result["user"] + result["system"]


def time_pair(a, pair, out_dir):
    """Alternates the two commands run by run, swapping who goes first every round; the first
    `warmup` rounds are not recorded."""
    samples = {"tarnel": {"wall": [], "cpu": []}, "other": {"wall": [], "cpu": []}}
    index = 0
    for rnd in range(a.warmup + a.runs):
        order = (("tarnel", pair.tarnel), ("other", pair.other))
        if rnd % 2:
            order = order[::-1]
        for side, cmd in order:
            wall, cpu = hyperfine_once(a, cmd, pair.output, out_dir, index)
            index += 1
            if rnd >= a.warmup:
                samples[side]["wall"].append(wall)
                samples[side]["cpu"].append(cpu)
    return samples


def usage(a, cmd, runs):
    """What the kernel counted for `runs` runs of the command, output discarded: the median of its
    minor page faults, and the median and maximum of its peak resident set in bytes. These do not
    depend on how busy the machine is. The runs go through /usr/bin/time, whose own small size is
    what a child starts from: a child of this process would inherit its peak resident set."""
    faults, rss = [], []
    with tempfile.TemporaryDirectory(dir=a.work) as tmp:
        report = os.path.join(tmp, "time.txt")
        for _ in range(runs):
            done = subprocess.run([a.time, "-f", "%R %M", "-o", report] + cmd.argv, env=cmd.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if done.returncode != cmd.status:
                raise RuntimeError(f"{cmd.label} exited {done.returncode}, expected {cmd.status}: "
                                   + done.stderr.decode(errors="replace").strip())
            with open(report) as f:
                # The last line: before it, time notes a non-zero exit status.
                minor, kib = f.read().splitlines()[-1].split()
            faults.append(int(minor))
            rss.append(int(kib) * 1024)
    return {"minor_faults": statistics.median(faults), "peak_rss_bytes": statistics.median(rss),
            "peak_rss_max_bytes": max(rss)}


DEADLINE = 3.0  # tarnel's deadline for a whole request, in seconds


def deadline_overrun(a, runs):
    """How long after the deadline runs against a service that never answers end: a listening
    socket that nothing accepts from takes the connection and the request, and says nothing.
    Returns the overruns in seconds (wall time of the run less the deadline), or an error."""
    with socket.socket() as silent:
        silent.bind(("127.0.0.1", 0))
        silent.listen(runs + 1)
        env = {"PATH": PATH, "HOME": os.path.join(a.work, "home"),
               "TARNEL_HOST": f"http://127.0.0.1:{silent.getsockname()[1]}"}
        overruns = []
        for _ in range(runs):
            start = time.monotonic()
            done = subprocess.run([a.tarnel, "get", "abc"], env=env, capture_output=True,
                                  timeout=60)
            wall = time.monotonic() - start
            if done.returncode != 1 or b"deadline exceeded" not in done.stdout:
                return f"exit status {done.returncode}: {done.stdout[:120]!r}"
            overruns.append(wall - DEADLINE)
    return overruns


def fmt_ms(seconds):
    return f"{seconds * 1000:.2f}"


def machine_line():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{model or 'unknown CPU'}, {os.cpu_count()} CPUs"


def version_of(argv, words=3):
    """The first words of the first line that the program prints about its version."""
    try:
        done = subprocess.run(argv, capture_output=True, text=True, env={"PATH": PATH})
    except OSError:
        return "?"
    text = (done.stdout or done.stderr).strip().splitlines()
    return " ".join(text[0].split()[:words]) if text else "?"


def main():
    a = parse_args()
    pairs = build_pairs(a)

    print(f"tarnel benchmark  {a.label}")
    print(f"machine: {machine_line()}")
    curl_words = version_of([a.curl, "--version"], 5).split()
    curl_words = [curl_words[0], curl_words[1]] + curl_words[3:]  # without the platform triplet
    print(f"tools:   {' '.join(curl_words)}; {version_of([a.nginx, '-v'])}; "
          f"{version_of([a.hyperfine, '--version'], 2)}")
    print(f"runs:    {a.runs} per command, interleaved one by one after {a.warmup} unrecorded "
          f"rounds; medians; ratio = tarnel / other; faults and memory: medians of "
          f"{a.usage_runs} runs")
    print()

    results = {"label": a.label, "machine": machine_line(), "runs": a.runs, "pairs": []}
    rows = []
    notes = []
    with tempfile.TemporaryDirectory(dir=a.work) as out_dir:
        for pair in pairs:
            problems = [f"{cmd.label}: {why}" for cmd in (pair.tarnel, pair.other)
                        if (why := check(cmd, a.work)) is not None]
            if problems:
                rows.append((pair, None, None))
                notes.extend(f"{pair.name}: not timed; {p}" for p in problems)
                results["pairs"].append({"case": pair.name, "error": problems})
                continue
            print(f"  timing {pair.name} ...", file=sys.stderr, flush=True)
            samples = time_pair(a, pair, out_dir)
            med = {side: {k: statistics.median(v) for k, v in s.items()}
                   for side, s in samples.items()}
            used = {"tarnel": usage(a, pair.tarnel, a.usage_runs),
                    "other": usage(a, pair.other, a.usage_runs)}
            rows.append((pair, med, used))
            results["pairs"].append({"case": pair.name, "target_ratio": pair.target,
                                     "target_metric": pair.metric, "output": pair.output,
                                     "body_bytes": pair.body, "median": med, "usage": used,
                                     "samples": samples})

    w = max(len(pair.name) for pair in pairs) + 2
    head = (f"{'case':<{w}}{'tarnel CPU ms':>14}{'other CPU ms':>13}{'CPU ratio':>10}"
            f"{'wall ratio':>11}{'tarnel faults':>14}{'other faults':>13}{'target':>13}")
    print(head)
    print("-" * len(head))
    for pair, med, used in rows:
        tgt = f"{pair.metric} <= {pair.target:.2f}" if pair.target is not None else "-"
        if med is None:
            print(f"{pair.name:<{w}}{'(not timed, see below)':>75}{tgt:>13}")
            continue
        t, o = med["tarnel"], med["other"]
        ratio = {m: t[m] / o[m] if o[m] else float("inf") for m in ("cpu", "wall")}
        mark = ""
        if pair.target is not None:
            mark = "  met" if ratio[pair.metric] <= pair.target else "  MISSED"
        print(f"{pair.name:<{w}}{fmt_ms(t['cpu']):>14}{fmt_ms(o['cpu']):>13}{ratio['cpu']:>10.2f}"
              f"{ratio['wall']:>11.2f}{used['tarnel']['minor_faults']:>14.0f}"
              f"{used['other']['minor_faults']:>13.0f}{tgt:>13}{mark}")
    print()
    print(f"{'peak memory':<{w}}{'tarnel MiB':>14}{'other MiB':>13}{'x body':>10}{'':>38}"
          f"{'target':>13}")
    print("-" * len(head))
    for pair, med, used in rows:
        if pair.body is None or used is None:
            continue
        mem_target = f"<= {pair.memory_target:.2f}"
        tarnel_rss = used["tarnel"]["peak_rss_bytes"]
        ratio = tarnel_rss / pair.body
        mark = "  met" if ratio <= pair.memory_target else "  MISSED"
        print(f"{pair.name:<{w}}{tarnel_rss / MIB:>14.1f}"
              f"{used['other']['peak_rss_bytes'] / MIB:>13.1f}{ratio:>10.2f}{'':>38}"
              f"{mem_target:>13}{mark}")
    overruns = deadline_overrun(a, a.usage_runs)
    print()
    if isinstance(overruns, str):
        notes.append(f"deadline: not measured; {overruns}")
    else:
        print(f"deadline ({DEADLINE:.0f} s, a service that never answers): runs end "
              f"{statistics.median(overruns) * 1000:.0f} ms after it (median of "
              f"{len(overruns)}; at most {max(overruns) * 1000:.0f} ms)")
        results["deadline_overrun_s"] = overruns
    if notes:
        print()
        for note in notes:
            print(f"note: {note}")

    if a.results:
        with open(a.results, "w") as f:
            json.dump(results, f, indent=1)
        print(f"\nper-run numbers: {a.results}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
