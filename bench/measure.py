#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The measuring half of the benchmark: bench/run.sh sets up nginx and the trust sets, then runs
this. It checks every command once, times each pair with hyperfine, interleaved, measures the
peak memory of a 16 MiB get, and prints the table (and writes the numbers as JSON).

Each command runs in an environment built here from nothing (PATH, HOME and only what the case
needs), never in the caller's: variables such as SSL_CERT_FILE or CURL_CA_BUNDLE would otherwise
change what each client loads.
"""

import argparse
import json
import os
import re
import shlex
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
STARTUP_TARGET = 1.3  # runs that never reach the network, against the trivial program
MEMORY_TARGET = 2.0  # peak resident set of the 16 MiB get, as a multiple of the body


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
    def __init__(self, name, tarnel, other, target):
        self.name = name
        self.tarnel = tarnel
        self.other = other
        self.target = target  # the CPU ratio aimed at, or None: only reported


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--work", required=True, help="the run's work dir (home/, access.log)")
    p.add_argument("--tarnel", required=True)
    p.add_argument("--trivial", required=True)
    p.add_argument("--floor", required=True, help="the minimal static HTTPS client (floor.c)")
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
    p.add_argument("--runs", type=int, default=40, help="measured runs of each command")
    p.add_argument("--warmup", type=int, default=3, help="unrecorded rounds before them")
    p.add_argument("--memory-runs", type=int, default=5)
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
    pairs.append(Pair(
        "get https vs floor client",
        Command("tarnel get", [a.tarnel, "get", a.small_id], tarnel_env(https, True),
                output=SECRET, protocol="HTTP/2.0"),
        Command("floor", [a.floor, "127.0.0.1", str(a.https_port), f"/api/data/{a.small_id}",
                          a.ca_file, a.system_dir], plain_env,
                output=SECRET, protocol="HTTP/1.1"),
        2.0))
    for scheme, base, tls, target in (("http", http, False, 0.55), ("https", https, True, 0.35)):
        proto = "HTTP/2.0" if tls else "HTTP/1.1"
        pairs.append(Pair(
            f"put {scheme} vs curl",
            Command("tarnel put", [a.tarnel, "put", PUT_TEXT], tarnel_env(base, tls),
                    output=PUT_OUTPUT, protocol=proto),
            Command("curl", curl(f"{base}/api/data", tls, PUT_BODY), plain_env,
                    output=resp, protocol=proto),
            target))
    trivial = Command("trivial", [a.trivial], plain_env)
    pairs.append(Pair("tarnel (usage) vs trivial",
                      Command("tarnel", [a.tarnel], tarnel_env(), status=1), trivial,
                      STARTUP_TARGET))
    pairs.append(Pair("put -h vs trivial",
                      Command("tarnel put -h", [a.tarnel, "put", "-h"], tarnel_env()),
                      trivial, STARTUP_TARGET))
    pairs.append(Pair("put -x (option error) vs trivial",
                      Command("tarnel put -x", [a.tarnel, "put", "-x", "hello"], tarnel_env(),
                              status=2),
                      trivial, STARTUP_TARGET))
    return pairs, tarnel_env, plain_env, curl, http, https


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


def hyperfine_once(a, cmd, out_dir, index):
    """One run of the command under hyperfine: wall, user and system seconds."""
    out = os.path.join(out_dir, f"{index}.json")
    argv = [a.hyperfine, "-N", "--runs", "1", "--style", "none", "--export-json", out]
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
            wall, cpu = hyperfine_once(a, cmd, out_dir, index)
            index += 1
            if rnd >= a.warmup:
                samples[side]["wall"].append(wall)
                samples[side]["cpu"].append(cpu)
    return samples


def peak_rss(a, argv, env, runs):
    """Median and maximum peak resident set (bytes) over `runs` runs, output discarded."""
    values = []
    with tempfile.TemporaryDirectory(dir=a.work) as tmp:
        report = os.path.join(tmp, "time.txt")
        for _ in range(runs):
            done = subprocess.run([a.time, "-v", "-o", report] + argv, env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if done.returncode != 0:
                raise RuntimeError(f"{argv[0]} exited {done.returncode}: "
                                   + done.stderr.decode(errors="replace").strip())
            with open(report) as f:
                match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
            values.append(int(match.group(1)) * 1024)
    return statistics.median(values), max(values)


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
    pairs, tarnel_env, plain_env, curl, http, https = build_pairs(a)

    print(f"tarnel benchmark  {a.label}")
    print(f"machine: {machine_line()}")
    curl_words = version_of([a.curl, "--version"], 5).split()
    curl_words = [curl_words[0], curl_words[1]] + curl_words[3:]  # without the platform triplet
    print(f"tools:   {' '.join(curl_words)}; {version_of([a.nginx, '-v'])}; "
          f"{version_of([a.hyperfine, '--version'], 2)}")
    print(f"runs:    {a.runs} per command, interleaved one by one after {a.warmup} unrecorded "
          "rounds; medians; ratio = tarnel / other")
    print()

    results = {"label": a.label, "machine": machine_line(), "runs": a.runs, "pairs": [],
               "memory": []}
    rows = []
    notes = []
    with tempfile.TemporaryDirectory(dir=a.work) as out_dir:
        for pair in pairs:
            problems = [f"{cmd.label}: {why}" for cmd in (pair.tarnel, pair.other)
                        if (why := check(cmd, a.work)) is not None]
            if problems:
                rows.append((pair.name, None, pair.target))
                notes.extend(f"{pair.name}: not timed; {p}" for p in problems)
                results["pairs"].append({"case": pair.name, "error": problems})
                continue
            print(f"  timing {pair.name} ...", file=sys.stderr, flush=True)
            samples = time_pair(a, pair, out_dir)
            med = {side: {k: statistics.median(v) for k, v in s.items()}
                   for side, s in samples.items()}
            rows.append((pair.name, med, pair.target))
            results["pairs"].append({"case": pair.name, "target_cpu_ratio": pair.target,
                                     "median": med, "samples": samples})

    memory_rows = []
    body = os.path.getsize(a.big_file)
    with open(a.big_file, "rb") as f:
        big = f.read()
    for scheme, base, tls in (("https", https, True), ("http", http, False)):
        t = Command("tarnel get", [a.tarnel, "get", a.big_id], tarnel_env(base, tls), output=big)
        c = Command("curl", curl(f"{base}/api/data/{a.big_id}", tls), plain_env, output=big)
        problems = [f"{cmd.label}: {why}" for cmd in (t, c) if (why := check(cmd, a.work))]
        name = f"get {body // MIB} MiB {scheme}"
        if problems:
            notes.extend(f"{name}: not measured; {p}" for p in problems)
            memory_rows.append((name, None, None))
            results["memory"].append({"case": name, "error": problems})
            continue
        print(f"  measuring peak memory, {name} ...", file=sys.stderr, flush=True)
        tarnel_rss = peak_rss(a, t.argv, t.env, a.memory_runs)
        curl_rss = peak_rss(a, c.argv, c.env, a.memory_runs)
        memory_rows.append((name, tarnel_rss, curl_rss))
        results["memory"].append({"case": name, "body_bytes": body,
                                  "tarnel_peak_rss_bytes": tarnel_rss[0],
                                  "tarnel_peak_rss_max_bytes": tarnel_rss[1],
                                  "curl_peak_rss_bytes": curl_rss[0],
                                  "target_ratio": MEMORY_TARGET})

    head = (f"{'case':<34}{'tarnel CPU ms':>14}{'other CPU ms':>14}{'CPU ratio':>11}"
            f"{'wall ratio':>12}{'target':>9}")
    print(head)
    print("-" * len(head))
    for name, med, target in rows:
        tgt = f"<= {target:.2f}" if target is not None else "-"
        if med is None:
            print(f"{name:<34}{'(not timed, see below)':>51}{tgt:>9}")
            continue
        t, o = med["tarnel"], med["other"]
        cpu_ratio = t["cpu"] / o["cpu"] if o["cpu"] else float("inf")
        wall_ratio = t["wall"] / o["wall"] if o["wall"] else float("inf")
        mark = ""
        if target is not None:
            mark = "  met" if cpu_ratio <= target else "  MISSED"
        print(f"{name:<34}{fmt_ms(t['cpu']):>14}{fmt_ms(o['cpu']):>14}{cpu_ratio:>11.2f}"
              f"{wall_ratio:>12.2f}{tgt:>9}{mark}")
    print()
    print(f"{'peak memory (median of ' + str(a.memory_runs) + ')':<34}{'tarnel MiB':>14}"
          f"{'curl MiB':>14}{'x body':>11}{'':>12}{'target':>9}")
    print("-" * len(head))
    mem_target = f"<= {MEMORY_TARGET:.2f}"
    for name, tarnel_rss, curl_rss in memory_rows:
        if tarnel_rss is None:
            print(f"{name:<34}{'(not measured, see below)':>51}{mem_target:>9}")
            continue
        ratio = tarnel_rss[0] / body
        mark = "  met" if ratio <= MEMORY_TARGET else "  MISSED"
        print(f"{name:<34}{tarnel_rss[0] / MIB:>14.1f}{curl_rss[0] / MIB:>14.1f}{ratio:>11.2f}"
              f"{'':>12}{mem_target:>9}{mark}")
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
