#!/usr/bin/env python3
"""Archive-scale echoes: what the news gateway costs over echoes of 200,000 messages.

Builds (or reuses, with --node) a node with a JAM echo tossed by crashmail and a
Squish echo from the test writer, each of N messages, and a copy of each under a
second tag, so that four echoes of N messages stand beside each other. Then, for
each binary named, on a freshly started server each time where it matters:
  xover_first    GROUP + XOVER 1- of the JAM echo and of the Squish echo, the first
                 after the server started (page cache warm): the median of three servers
  xover_repeat   the median of five more on the last of them
  newnews        NEWNEWS of each big echo since the time the bench started
  article_msgid  ARTICLE <id> of the Squish echo asked in the JAM echo: the first
                 (the Message-ID index is built) and the median of 200
  rss_20         peak RSS of the server while 20 clients each read one of the four
                 echoes (GROUP + XOVER 1-), and RSS afterwards

    bench/archive_bench.py BUILD_DIR [LABEL=MARLGATE ...] [--count N] [--node DIR]
      BUILD_DIR holds the node tools (tests/e2e/ftnpkt_tool, squish_tool);
      without binaries named, BUILD_DIR/bin/marlgate runs alone.
"""

import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import news_node  # noqa: E402
from bench_support import LineClient, PeakRss, rss_mb  # noqa: E402
from e2e_support import free_port  # noqa: E402

BIG = ["FIDO.BIG", "FIDO.BIGSQ", "FIDO.BIG2", "FIDO.BIGSQ2"]


class Client(LineClient):
    def __init__(self, port):
        super().__init__(port, "200")
        self.sock.settimeout(300)

    def block(self):
        """The lines of a multi-line reply, read in big steps (nothing is pipelined)."""
        data = bytearray(self.buf)
        self.buf = b""
        while not (data.endswith(b"\r\n.\r\n") or data == b".\r\n"):
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise ConnectionError("server closed the connection")
            data += chunk
        return data.count(b"\r\n") - 1

    def listing(self, command):
        status = self.command(command)
        return status, (self.block() if status[:3] in ("215", "220", "221", "222", "224", "230") else 0)


def build_node(root, build, count):
    """The node under root, made once: its settings file names the areas."""
    marker = os.path.join(root, "archive-node.ok")
    cfg = os.path.join(root, "node", "marlgate.cfg")
    if os.path.exists(marker):
        return cfg
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    started = time.monotonic()
    node = news_node.big_node(os.path.join(root, "node"), build, count)
    # A second copy of each base: four echoes of `count` messages.
    copies = {}
    for tag, path in (("FIDO.BIG", node.jam["FIDO.BIG"]), ("FIDO.BIGSQ", node.squish["FIDO.BIGSQ"])):
        folder, name = os.path.split(path)
        copy = os.path.join(folder, name + "_2")
        for ext in (".jhr", ".jdt", ".jdx", ".jlr", ".sqd", ".sqi", ".sql"):
            if os.path.exists(path + ext):
                shutil.copyfile(path + ext, copy + ext)
        copies[tag + "2"] = (copy, "-j" if tag == "FIDO.BIG" else "-$")
    with open(node.areas_cfg, "a", encoding="cp866") as f:
        for tag, (path, flag) in copies.items():
            f.write(f'EchoArea {tag} {path} {flag} -$gA -$n"copy"\n')
    with open(marker, "w") as f:
        f.write(f"{count}\n")
    # Bases the tosser wrote a moment ago are not cached until they have been
    # still for two seconds; a node's bases are still between tosses.
    time.sleep(3)
    print(f"node built in {time.monotonic() - started:.0f} s", flush=True)
    return cfg


def settings_with_port(cfg, port):
    with open(cfg, encoding="cp866") as f:
        lines = [line for line in f.read().splitlines() if not line.startswith("NNTPPort ")]
    with open(cfg, "w", encoding="cp866") as f:
        f.write("\n".join([f"NNTPPort {port}", "NNTPLogLevel 0"] +
                          [line for line in lines if not line.startswith("NNTPLogLevel ")]) + "\n")


class Server:
    def __init__(self, marlgate, cfg):
        self.port = free_port()
        settings_with_port(cfg, self.port)
        self.proc = subprocess.Popen([marlgate, "--config", cfg, "--start", "MgsNNTP"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(400):
            try:
                Client(self.port).close()
                return
            except OSError:
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("marlgate did not come up")

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def timed_xover(port, group):
    c = Client(port)
    c.command(f"GROUP {group}")
    start = time.perf_counter()
    status, lines = c.listing("XOVER 1-")
    seconds = time.perf_counter() - start
    c.close()
    return seconds, status[:3], lines


def bench_binary(label, marlgate, cfg, count, since):
    result = {}
    for group in ("FIDO.BIG", "FIDO.BIGSQ"):
        # A first listing is one sample a server: three servers, each measured
        # once, give its median and spread on a machine that is not quiet.
        firsts = []
        for attempt in range(3):
            server = Server(marlgate, cfg)
            try:
                firsts.append(timed_xover(server.port, group))
                if attempt < 2:
                    continue
                repeats = [timed_xover(server.port, group)[0] for _ in range(5)]
                times = sorted(f[0] for f in firsts)
                result[f"xover_first_{group}"] = (
                    f"{statistics.median(times) * 1000:.0f} ms (of {times[0] * 1000:.0f}..{times[-1] * 1000:.0f}; "
                    f"{firsts[-1][1]}, {firsts[-1][2]} lines)")
                result[f"xover_repeat_{group}"] = (
                    f"{statistics.median(repeats) * 1000:.0f} ms (of {min(repeats) * 1000:.0f}.."
                    f"{max(repeats) * 1000:.0f})")
                c = Client(server.port)
                stamp = time.strftime("%Y%m%d %H%M%S", time.gmtime(since))
                start = time.perf_counter()
                status, lines = c.listing(f"NEWNEWS {group} {stamp} GMT")
                result[f"newnews_{group}"] = (
                    f"{(time.perf_counter() - start) * 1000:.1f} ms ({status[:3]}, {lines} ids)")
                c.close()
            finally:
                server.stop()

    server = Server(marlgate, cfg)
    try:
        ids = [f"<{0x20000000 + n:08x}@p0.f1.n5020.z2.fidonet.org>" for n in range(1, count + 1)]
        c = Client(server.port)
        c.command("GROUP FIDO.BIG")
        before = rss_mb(server.proc.pid)
        start = time.perf_counter()
        status, _ = c.listing("ARTICLE " + ids[count // 2])
        first = time.perf_counter() - start
        after = rss_mb(server.proc.pid)
        rng = random.Random(7)
        times, found = [], 0
        for _ in range(200):
            start = time.perf_counter()
            status, _ = c.listing("ARTICLE " + rng.choice(ids))
            times.append(time.perf_counter() - start)
            found += status.startswith("220")
        c.close()
        result["article_msgid_first"] = f"{first * 1000:.0f} ms (index over every base; RSS {before} -> {after} MB)"
        result["article_msgid_median"] = f"{statistics.median(times) * 1000:.2f} ms ({found}/200 found)"
    finally:
        server.stop()

    server = Server(marlgate, cfg)
    try:
        replies = []

        def reader(i):
            replies.append(timed_xover(server.port, BIG[i % len(BIG)]))

        start = time.perf_counter()
        with PeakRss(server.proc.pid, every=0.01) as peak:
            readers = [threading.Thread(target=reader, args=(i,)) for i in range(20)]
            for r in readers:
                r.start()
            for r in readers:
                r.join()
        seconds = time.perf_counter() - start
        ok = sum(1 for r in replies if r[1] == "224" and r[2] == count)
        result["rss_20_readers"] = (f"peak {peak.mb} MB, after {rss_mb(server.proc.pid)} MB, "
                                    f"{seconds:.1f} s for all, {ok}/20 complete")
    finally:
        server.stop()

    print(f"{label}:")
    for key, value in result.items():
        print(f"  {key}: {value}")
    sys.stdout.flush()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build")
    p.add_argument("binaries", nargs="*", help="LABEL=PATH of a marlgate binary")
    p.add_argument("--count", type=int, default=200000)
    p.add_argument("--node", help="folder to keep the node in between runs")
    args = p.parse_args()
    build = os.path.abspath(args.build)
    binaries = [b.split("=", 1) for b in args.binaries] or [["marlgate", os.path.join(build, "bin", "marlgate")]]
    temp = None
    root = args.node
    if not root:
        temp = tempfile.mkdtemp(prefix="mg-archive-")
        root = temp
    try:
        cfg = build_node(os.path.abspath(root), build, args.count)
        since = time.time()
        for label, marlgate in binaries:
            bench_binary(label, os.path.abspath(marlgate), cfg, args.count, since)
    finally:
        if temp:
            shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    main()
