#!/usr/bin/env python3
"""Reader-command timings of the news gateway on the 20,000-message benchmark echo:
XOVER and OVER over the whole group (the first after start, then the median of the
repeats), and STAT by Message-ID of articles in other groups (the first look-up, which
reads every base into the Message-ID index, then the median of many). Each binary named
runs in turn over the same node, so a build without OVER or the index can stand as the
baseline; its OVER and look-up figures are then whatever it answers.

    bench/nntp_reader_bench.py BUILD_DIR [LABEL=MARLGATE ...]
      BUILD_DIR holds the node tools (tests/e2e/ftnpkt_tool, squish_tool);
      without binaries named, BUILD_DIR/bin/marlgate runs alone.
Environment: MG_BENCH_COUNT (messages per echo, 20000), MG_BENCH_RUNS (5),
MG_BENCH_LOOKUPS (500).
"""

import os
import random
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import news_node  # noqa: E402


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), 10)
        self.buf = b""
        self.line()

    def line(self):
        while b"\r\n" not in self.buf:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise EOFError
            self.buf += chunk
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line.decode("latin-1")

    def ask(self, command):
        self.sock.sendall(command.encode() + b"\r\n")
        return self.line()

    def block(self):
        """The number of lines of a multi-line reply (nothing is pipelined, so its
        terminator ends what the server sent)."""
        data = bytearray(self.buf)
        while not (data.endswith(b"\r\n.\r\n") or data == b".\r\n"):
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise EOFError
            data += chunk
        self.buf = b""
        return data.count(b"\r\n") - 1

    def close(self):
        try:
            self.ask("QUIT")
        finally:
            self.sock.close()


def timed(fn):
    start = time.perf_counter()
    value = fn()
    return time.perf_counter() - start, value


def listing(port, command, group):
    c = Client(port)
    c.ask(f"GROUP {group}")

    def run():
        status = c.ask(command)
        return status, (c.block() if status.startswith("224") else 0)
    seconds, (status, lines) = timed(run)
    c.close()
    return seconds, status, lines


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def bench_one(label, marlgate, node, count, runs, lookups):
    proc = subprocess.Popen([marlgate, "--config", node.cfg, "--start", "MgsNNTP"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", node.port), 1).close()
                break
            except OSError:
                time.sleep(0.05)
        results = {}
        for command in (f"XOVER 1-{count}", f"OVER 1-{count}"):
            first = listing(node.port, command, "FIDO.BIG")
            repeats = [listing(node.port, command, "FIDO.BIG") for _ in range(runs)]
            word = command.split()[0]
            results[word] = (first, statistics.median(r[0] for r in repeats), repeats[0][1], repeats[0][2])

        ids = [f"<{0x20000000 + n:08x}@p0.f1.n5020.z2.fidonet.org>" for n in range(1, count + 1)]
        ids += [f"<{0x10000000 + n:08x}@p0.f1.n5020.z2.fidonet.org>" for n in range(1, count + 1)]
        c = Client(node.port)
        c.ask("GROUP FIDO.SMALL")
        rss_before = rss_kib(proc.pid)
        first_lookup, status = timed(lambda: c.ask("STAT " + ids[count - 1]))
        rss_after = rss_kib(proc.pid)
        rng = random.Random(7)
        times, found = [], 0
        for _ in range(lookups):
            seconds, reply = timed(lambda: c.ask("STAT " + rng.choice(ids)))
            times.append(seconds)
            found += reply.startswith("223")
        c.close()

        print(f"{label}:")
        for word, (first, median, status_line, lines) in results.items():
            print(f"  {word} 1-{count}: first {first[0] * 1000:.0f} ms, median of {runs} "
                  f"{median * 1000:.0f} ms ({status_line[:3]}, {lines} lines)")
        print(f"  STAT <id> first (index built over every base): {first_lookup * 1000:.0f} ms ({status[:3]}); "
              f"RSS {rss_before} -> {rss_after} KiB")
        print(f"  STAT <id> in other groups: median {statistics.median(times) * 1e6:.0f} us, "
              f"max {max(times) * 1e3:.1f} ms, {found}/{lookups} found")
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)


def main(argv):
    build = os.path.abspath(argv[1]) if len(argv) > 1 else "build/release"
    binaries = [a.split("=", 1) for a in argv[2:]] or [["marlgate", os.path.join(build, "bin", "marlgate")]]
    count = int(os.environ.get("MG_BENCH_COUNT", "20000"))
    runs = int(os.environ.get("MG_BENCH_RUNS", "5"))
    lookups = int(os.environ.get("MG_BENCH_LOOKUPS", "500"))
    with tempfile.TemporaryDirectory(prefix="mg_reader_bench_") as work:
        port = socket.socket()
        port.bind(("127.0.0.1", 0))
        free = port.getsockname()[1]
        port.close()
        print(f"building the node: {count} messages per echo")
        node = news_node.big_node(os.path.join(work, "node"), build, count, port=free)
        # Bases the tosser wrote a moment ago are not cached until they have
        # been still for two seconds; a node's bases are still between tosses.
        time.sleep(3)
        for label, marlgate in binaries:
            bench_one(label, os.path.abspath(marlgate), node, count, runs, lookups)


if __name__ == "__main__":
    main(sys.argv)
