#!/usr/bin/env python3
"""Base-reading benchmarks on a JAM echo area tossed by the real crashmail.

Writes N echomail messages (1-3 KB CP866 texts, every other one a reply) as packets
with the packet writer, tosses them with crashmail into one JAM area in several runs
(as a live node does, which is also when crashmail damages the base header), then runs
bench/msgbase_bench with MG_BENCH_JAM pointing at that base. The Squish base is the
generated one (no Squish tosser is packaged for Debian).

    bench/msgbase_bench.py [--build build/release] [--messages 20000] [--keep DIR]
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import crashmail_node  # noqa: E402

WORDS = ["\\x8f\\xe0\\xa8\\xa2\\xa5\\xe2", "FidoNet", "echo", "\\xe2\\xa5\\xaa\\xe1\\xe2", "gateway",
         "Linux", "\\xe1\\xae\\xae\\xa1\\xe9\\xa5\\xad\\xa8\\xa5", "node"]


def body(rng):
    target = rng.randint(1024, 3072)
    lines, size, line = [], 0, []
    while size < target:
        w = rng.choice(WORDS)
        line.append(w)
        size += len(w.replace("\\x", "")) // 2 + 1 if "\\x" in w else len(w) + 1
        if len(line) >= 10:
            lines.append("body=" + " ".join(line))
            line = []
    lines.append("body=" + " ".join(line))
    return lines


def packet(first, count, rng):
    out = ["packet orig=2:5020/1 dest=2:5020/9999"]
    for n in range(first, first + count):
        out += ["msg", f"from=Sender {n % 97}", "to=All", f"subj=Subject {n}",
                "date=2026-12-%02d %02d:%02d:%02d" % (1 + n % 28, n % 24, n % 60, n % 60),
                "orig=2:5020/1", "dest=2:5020/9999", "kludge=AREA: SU.BIG",
                f"kludge=MSGID: 2:5020/1 {0x6b000000 + n:08x}"]
        if n % 2:
            out.append(f"kludge=REPLY: 2:5020/1 {0x6b000000 + n - 1:08x}")
        out += ["kludge=PID: bench 1.0"] + body(rng) + ["tear=bench", "origin=Bench node"]
    out.append("end")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"))
    ap.add_argument("--messages", type=int, default=20000)
    ap.add_argument("--per-toss", type=int, default=2500)
    ap.add_argument("--keep", help="leave the node in this folder")
    args, rest = ap.parse_known_args()
    tool = os.path.join(args.build, "tests", "e2e", "ftnpkt_tool")
    bench = os.path.join(args.build, "bench", "msgbase_bench")
    work = args.keep or tempfile.mkdtemp(prefix="mg-jambench-")
    try:
        node = crashmail_node.make_node(work, areas=["SU.BIG"])
        rng = random.Random(1)
        start = time.time()
        for first in range(0, args.messages, args.per_toss):
            count = min(args.per_toss, args.messages - first)
            subprocess.run([tool, "write", node.inbound], input=packet(first, count, rng), text=True,
                           check=True, capture_output=True)
            result = crashmail_node.toss(node)
            imported = result.counters.get("Imported messages")
            if imported != count:
                sys.exit(f"crashmail imported {imported} of {count}: {result.log[-2000:]}")
        base = node.bases["SU.BIG"]
        with open(base + ".jhr", "rb") as f:
            active = struct.unpack("<I", f.read(16)[12:16])[0]
        print(f"tossed {args.messages} messages in {time.time() - start:.1f} s; "
              f"JAM header claims {active} active messages; "
              f".jhr {os.path.getsize(base + '.jhr')} B, .jdt {os.path.getsize(base + '.jdt')} B",
              flush=True)
        env = dict(os.environ, MG_BENCH_JAM=base)
        return subprocess.run([bench] + rest, env=env).returncode
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
