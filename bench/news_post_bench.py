#!/usr/bin/env python3
"""POST through the news gateway: latency and concurrency, proven by the real tosser.

Starts `marlgate` (NNTP only) over a crashmail node with three JAM echoes, then
  single   N postings to one group, one at a time on one connection
  triple   N postings to three groups at once
  burst    C clients posting M articles each, all at the same time
  reply    after the toss, N replies to the oldest message of the biggest group:
           each is addressed by looking its author up through the whole base
and measures, per posting, the time from the POST command to the 240 reply. Every
packet is then read for its MSGIDs (all must differ), tossed by crashmail (every
message imported, none bad or duplicate) and each group's article count is checked
through the gateway.

    bench/news_post_bench.py [--build DIR] [--single N] [--triple N] [--clients C]
                             [--per-client M] [--out FILE]
Exit status 1 when an article is missing or a MSGID repeats; the 20 ms median target of
a single-group POST is reported, and checked with --check-target.
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import crashmail_node  # noqa: E402
from bench_support import LineClient, burst, publish, start_marlgate, summary, toss_proof  # noqa: E402
from e2e_support import free_port  # noqa: E402

UPLINK = "2:5020/1"
NODE = "2:5020/9999"
GROUPS = ["SU.BENCH.ONE", "SU.BENCH.TWO", "SU.BENCH.THREE"]
TARGET_MS = 20.0


class Client(LineClient):
    def __init__(self, port):
        super().__init__(port, "200")

    def post(self, article):
        """Seconds from the POST command to the final reply."""
        start = time.perf_counter()
        self.sock.sendall(b"POST\r\n")
        self.expect("340")
        self.sock.sendall(article + b".\r\n")
        self.expect("240")
        return time.perf_counter() - start


def article(groups, n, who, extra=b""):
    subject = f"Замер {who} {n}".encode("koi8-r")
    body = "\r\n".join(["Текст замера, строка %d." % i for i in range(12)]).encode("koi8-r")
    return (b"Newsgroups: " + ",".join(groups).lower().encode() + b"\r\n"
            b"From: \"Bench User\" <bench@example.com>\r\n"
            b"Subject: " + subject + b"\r\n"
            b"X-Newsreader: news_post_bench\r\n" + extra + b"\r\n" + body + b"\r\n")


def start_server(build, work, node, port):
    with open(os.path.join(work, "areas.cfg"), "w") as f:
        for tag in GROUPS:
            f.write(f"EchoArea {tag} {node.bases[tag]} -j -$gA\n")
    open(os.path.join(work, "users.cfg"), "w").close()
    return start_marlgate(build, work,
                          f"Address {NODE}\nPktOrigAddress {UPLINK}\nPktDir {node.inbound}\n"
                          f"PostFlag {work}/toss.now\nOrigin Marlgate bench\nNNTPPort {port}\n"
                          f"NNTPLogLevel 0\nDefaultGroups A\nThreadCacheSize 24\nNNTPTryFoundTo\n"
                          f"AreasCfg {work}/areas.cfg\nUsersCfg {work}/users.cfg\n", "MgsNNTP", port)


def sequential(port, groups, count, who, extra=b""):
    c = Client(port)
    try:
        return [c.post(article(groups, n, who, extra)) for n in range(count)]
    finally:
        c.close()


def group_count(port, tag):
    c = Client(port)
    try:
        reply = c.command("GROUP " + tag.lower())
        return int(reply.split()[1]) if reply.startswith("211") else -1
    finally:
        c.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.environ.get("MG_BUILD_DIR", "build/release"))
    ap.add_argument("--single", type=int, default=200)
    ap.add_argument("--triple", type=int, default=100)
    ap.add_argument("--clients", type=int, default=20)
    ap.add_argument("--per-client", type=int, default=50)
    ap.add_argument("--replies", type=int, default=20)
    ap.add_argument("--out", default="")
    ap.add_argument("--check-target", action="store_true")
    args = ap.parse_args()
    build = os.path.abspath(args.build)

    work = tempfile.mkdtemp(prefix="mg_post_bench_")
    node = crashmail_node.make_node(os.path.join(work, "node"), areas=GROUPS)
    # crashmail makes the bases on the first message; seed them so the groups open.
    seed = ["packet orig=%s dest=%s" % (UPLINK, NODE)]
    for i, tag in enumerate(GROUPS):
        seed += ["msg", "from=Seed", "to=All", "subj=seed", "date=2026-12-01 10:00:00",
                 f"orig={UPLINK}", f"dest={NODE}", f"kludge=AREA: {tag}",
                 f"kludge=MSGID: {UPLINK} 0000{i:04x}", "body=seed", "tear=seed", "origin=seed"]
    subprocess.run([os.path.join(build, "tests", "e2e", "ftnpkt_tool"), "write", node.inbound],
                   input="\n".join(seed + ["end", ""]), text=True, check=True, capture_output=True)
    crashmail_node.toss(node)

    port = free_port()
    proc = start_server(build, work, node, port)
    report, ok = {}, True
    try:
        report["single"] = summary(sequential(port, GROUPS[:1], args.single, "single"))
        report["triple"] = summary(sequential(port, GROUPS, args.triple, "triple"))
        report["burst"], ok = burst(args.clients, args.per_client, lambda: Client(port),
                                    lambda c, who, n: c.post(article(GROUPS[:1], n, who)))
        expected = args.single + 3 * args.triple + args.clients * args.per_client
        ok = toss_proof(node, expected, report) and ok

        counts = {tag: group_count(port, tag) for tag in GROUPS}
        want = {GROUPS[0]: 1 + args.single + args.triple + args.clients * args.per_client,
                GROUPS[1]: 1 + args.triple, GROUPS[2]: 1 + args.triple}
        report["group_counts"] = counts
        ok = ok and counts == want

        # The seed is the oldest message: the lookup reads the whole base backwards.
        refs = b"References: <00000000@p0.f1.n5020.z2.fidonet.org>\r\n"
        report["reply"] = summary(sequential(port, GROUPS[:1], args.replies, "reply", refs))
        report["reply"]["base_messages"] = counts[GROUPS[0]]
        pkts = glob.glob(os.path.join(node.inbound, "*.pkt"))
        found = sum(open(p, "rb").read().count(b"\x00Seed\x00") for p in pkts)
        report["reply"]["addressed_to_found_author"] = found
        ok = ok and found == args.replies
    finally:
        proc.terminate()
        proc.wait(timeout=20)

    report["target_single_median_ms"] = TARGET_MS
    publish(report, ok, args.out, work)
    if args.check_target and report["single"]["median_ms"] >= TARGET_MS:
        return 1
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
