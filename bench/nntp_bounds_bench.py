#!/usr/bin/env python3
"""What hostile news clients cost the gateway in memory and CPU.

Starts `marlgate` (NNTP only) over a node of 10,000 areas and one Squish echo of
200,000 messages (written by tests/e2e/squish_tool), then measures on the server
process (/proc/PID):
  post1      peak RSS growth while one client POSTs a 15 MB article, in copies of it
  post8      peak and remaining RSS while eight clients each POST a 15 MB article
  headers    server CPU for one article of 100,000 header lines, one of 100,000
             continuation lines and one of 5,000 header lines (the most accepted)
  wildmat    server CPU for LIST ACTIVE / LIST NEWSGROUPS with a 40 KB pattern of
             20,000 "*Z" items and with a 60 KB character set, against 10,000 groups
  overview   RSS growth after XOVER over the 200,000-message echo

    bench/nntp_bounds_bench.py BUILD_DIR [--only post1,post8,headers,wildmat,overview]
                               [--messages N] [--posting-memory BYTES] [--out FILE]
--posting-memory sets NNTPPostingMemory (default: the server's own, 64 MiB); a
large value shows what eight postings cost when none is refused.
Run it against the tree before and after a change on the same machine state.
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from bench_support import LineClient, PeakRss, rss_mb, start_marlgate  # noqa: E402
from e2e_support import free_port  # noqa: E402

NODE = "2:5020/9999"
UPLINK = "2:5020/1"
GROUPS = 10000
TICKS = os.sysconf("SC_CLK_TCK")


CASE_LIMIT = 300  # seconds of wall time one case may take; past it the CPU so far is reported


class Client(LineClient):
    def __init__(self, port):
        super().__init__(port, "200")
        self.sock.settimeout(CASE_LIMIT)

    def block(self):
        lines = 0
        while self.line() != ".":
            lines += 1
        return lines

    def post(self, article):
        first = self.command("POST")
        if not first.startswith("340"):
            return first
        self.sock.sendall(article + b".\r\n")
        return self.line()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def make_node(root, build, messages):
    os.makedirs(os.path.join(root, "in"))
    base = os.path.join(root, "big")
    desc = []
    for n in range(1, messages + 1):
        desc += ["msg", f"from=Author {n % 97}", "to=All", f"subj=Overview subject {n}",
                 f"orig={UPLINK}", f"dest={NODE}", "date=2026-01-01 00:00:00",
                 f"kludge=MSGID: {UPLINK} {0x30000000 + n:08x}",
                 "body=The quick brown fox jumps over the lazy dog.", "body=-- bench"]
    subprocess.run([os.path.join(build, "tests", "e2e", "squish_tool"), "write", base],
                   input=("\n".join(desc) + "\n").encode(), check=True, capture_output=True)
    with open(os.path.join(root, "areas.cfg"), "w") as f:
        f.write(f"EchoArea FIDO.BIG {base} -$ -$gA\n")
        for i in range(GROUPS):
            f.write(f"EchoArea BENCH.GROUP.{i:05d} {root}/areas/g{i:05d} -$ -$gA\n")
    open(os.path.join(root, "users.cfg"), "w").close()


def start_server(build, root, port, posting_memory=None):
    extra = f"NNTPPostingMemory {posting_memory}\n" if posting_memory else ""
    return start_marlgate(build, root, extra + f"Address {NODE}\nPktOrigAddress {UPLINK}\nPktDir {root}/in\n"
                          f"PostFlag {root}/toss.now\nNNTPPort {port}\nNNTPLogLevel 0\n"
                          f"NNTPLogFileName {root}/nntp.log\nDefaultGroups A\nThreadCacheSize 16\n"
                          f"ThreadTimeout 600\nAreasCfg {root}/areas.cfg\nUsersCfg {root}/users.cfg\n",
                          "MgsNNTP", port)


def big_article(size, tag):
    line = b"0123456789 the quick brown fox jumps over the lazy dog 0123456789\r\n"
    body = line * (size // len(line))
    return (f"From: Bench <bench@example.org>\r\nNewsgroups: FIDO.BIG\r\n"
            f"Subject: big {tag}\r\n\r\n").encode() + body


def bench_post1(pid, port):
    size = 15 * 1000 * 1000
    article = big_article(size, "one")
    before = rss_mb(pid)
    with PeakRss(pid) as peak:
        c = Client(port)
        reply = c.post(article)
        c.close()
    time.sleep(1)
    return {"reply": reply[:3], "rss_before_mb": before, "peak_rss_mb": peak.mb, "rss_after_mb": rss_mb(pid),
            "copies_of_the_article": round((peak.mb - before) / (size / 1024 / 1024), 2)}


def bench_post8(pid, port):
    replies = []

    def worker(i):
        c = Client(port)
        replies.append(c.post(big_article(15 * 1000 * 1000, i)))
        c.close()

    before = rss_mb(pid)
    started = time.monotonic()
    with PeakRss(pid) as peak:
        workers = [threading.Thread(target=worker, args=(i,)) for i in range(8)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
    seconds = time.monotonic() - started
    time.sleep(1)
    codes = {}
    for r in replies:
        codes[r[:3]] = codes.get(r[:3], 0) + 1
    return {"rss_before_mb": before, "peak_rss_mb": peak.mb, "rss_after_mb": rss_mb(pid),
            "replies": codes, "seconds": round(seconds, 2)}


def timed(pid, action):
    before = cpu_seconds(pid)
    started = time.monotonic()
    try:
        result = action()
    except (TimeoutError, socket.timeout):
        result = f"no reply within {CASE_LIMIT} s"
    return {"cpu_s": round(cpu_seconds(pid) - before, 3), "wall_s": round(time.monotonic() - started, 3),
            "reply": result}


def bench_headers(pid, port):
    head = "From: Bench <bench@example.org>\r\nNewsgroups: FIDO.BIG\r\nSubject: headers\r\n"
    cases = {
        "header_lines_100000": "".join(f"X-Bench-{i}: value {i}\r\n" for i in range(100000)),
        "continuation_lines_100000": "X-Folded: start\r\n" + "".join(f" more {i}\r\n" for i in range(100000)),
        "header_lines_5000": "".join(f"X-Bench-{i}: value {i}\r\n" for i in range(4990)),
    }
    out = {}
    for name, extra in cases.items():
        article = (head + extra + "\r\nbody\r\n").encode()
        c = Client(port)
        out[name] = timed(pid, lambda: c.post(article))
        print(name, out[name], flush=True)
        c.sock.close()
    return out


def bench_wildmat(pid, port):
    cases = {
        "list_active_20000_starZ": "LIST ACTIVE " + ",".join(["*Z"] * 20000),
        "list_newsgroups_60k_set": "LIST NEWSGROUPS *[" + "a-y" * 20000 + "]Q",
    }
    out = {}
    for name, command in cases.items():
        c = Client(port)

        def run():
            first = c.command(command)
            if first.startswith("215"):
                return first[:3] + f" ({c.block()} lines)"
            return first
        out[name] = timed(pid, run)
        print(name, out[name], flush=True)
        c.sock.close()
    return out


def bench_overview(pid, port, messages):
    before = rss_mb(pid)
    c = Client(port)
    c.command("GROUP FIDO.BIG")
    result = timed(pid, lambda: c.command(f"XOVER 1-{messages}")[:3] + f" ({c.block()} lines)")
    c.close()
    return {"rss_before_mb": before, "rss_after_mb": rss_mb(pid), **result}


def main():
    global CASE_LIMIT
    p = argparse.ArgumentParser()
    p.add_argument("build")
    p.add_argument("--only", default="post1,post8,headers,wildmat,overview")
    p.add_argument("--posting-memory", type=int)
    p.add_argument("--messages", type=int, default=200000)
    p.add_argument("--out")
    p.add_argument("--case-limit", type=int, default=CASE_LIMIT)
    args = p.parse_args()
    CASE_LIMIT = args.case_limit
    build = os.path.abspath(args.build)
    root = tempfile.mkdtemp(prefix="mg-bounds-")
    proc = None
    try:
        make_node(root, build, args.messages)
        port = free_port()
        proc = start_server(build, root, port, args.posting_memory)
        results = {"build": build}
        only = args.only.split(",")
        # Overview first: the other scenarios leave their own memory behind.
        if "overview" in only:
            results["overview"] = bench_overview(proc.pid, port, args.messages)
            print("overview", results["overview"], flush=True)
        if "wildmat" in only:
            results["wildmat"] = bench_wildmat(proc.pid, port)
        if "headers" in only:
            results["headers"] = bench_headers(proc.pid, port)
        if "post1" in only:
            results["post1"] = bench_post1(proc.pid, port)
            print("post1", results["post1"], flush=True)
        if "post8" in only:
            results["post8"] = bench_post8(proc.pid, port)
        text = json.dumps(results, indent=2)
        print(text)
        if args.out:
            with open(args.out, "w") as f:
                f.write(text + "\n")
    finally:
        if proc:
            proc.kill()
            proc.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
