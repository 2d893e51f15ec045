#!/usr/bin/env python3
"""Letters through the mail gateway: latency and concurrency, proven by the real tosser.

Starts `marlgate` (SMTP only, login required) over a crashmail node, then
  one      N letters to one recipient, one after the other on one connection
  ten      N letters to ten recipients each
  burst    C clients sending M letters each, all at the same time
and measures, per letter, the time from the end of its DATA text (the "." line) to
the 250 reply: converting, writing the packet and giving it its name. Every packet is
then read for its MSGIDs (all must differ), tossed by crashmail (every netmail
imported, none bad or duplicate) and the netmail folder is counted.

    bench/smtp_bench.py [--build DIR] [--one N] [--ten N] [--clients C]
                        [--per-client M] [--out FILE] [--check-target]
Exit status 1 when a netmail is missing or a MSGID repeats; the medians are checked
against 20 ms (one recipient) and 50 ms (ten) with --check-target.
"""

import argparse
import base64
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import crashmail_node  # noqa: E402
import netmail_reader  # noqa: E402
from bench_support import LineClient, burst, publish, start_marlgate, summary, toss_proof  # noqa: E402
from e2e_support import free_port  # noqa: E402

UPLINK = "2:5020/1"
NODE = "2:5020/9999"
TARGET_ONE_MS = 20.0
TARGET_TEN_MS = 50.0


class Client(LineClient):
    def __init__(self, port):
        super().__init__(port, "220")
        self.command("EHLO bench", "250")
        auth = base64.b64encode(b"\0bench\0bench-pw").decode()
        self.command("AUTH PLAIN " + auth, "235")

    def send(self, recipients, text):
        """Seconds from the end of the DATA text to the 250 reply."""
        self.command("MAIL FROM:<bench@example.com>", "250")
        for r in recipients:
            self.command(f"RCPT TO:<{r}>", "250")
        self.command("DATA", "354")
        self.sock.sendall(text)
        start = time.perf_counter()
        self.sock.sendall(b".\r\n")
        self.expect("250")
        return time.perf_counter() - start

    def close(self):
        super().close("221")


def recipients(count, who):
    return [f"Sysop_{who}_{i}@p{i + 1}.f9999.n5020.z2.fidonet.org" for i in range(count)]


def letter(n, who):
    subject = f"Замер {who} {n}".encode("koi8-r")
    body = "\r\n".join(["Текст письма, строка %d." % i for i in range(12)]).encode("koi8-r")
    return (b"From: \"Bench User\" <bench@example.com>\r\n"
            b"Subject: " + subject + b"\r\nX-Mailer: smtp_bench\r\n\r\n" + body + b"\r\n")


def start_server(build, work, node, port):
    with open(os.path.join(work, "users.cfg"), "w") as f:
        f.write("link 2:5020/9999.1 ~bench #bench-pw\n")
    return start_marlgate(build, work,
                          f"Address {NODE}\nPktOrigAddress {UPLINK}\nPktDir {node.inbound}\n"
                          f"PostFlag {work}/toss.now\nOrigin Marlgate bench\nSMTPPort {port}\n"
                          f"SMTPAuthRequired\nSMTPLogLevel 0\nThreadCacheSize 24\n"
                          f"UsersCfg {work}/users.cfg\n", "MgsSMTP", port)


def sequential(port, count, rcpt_count, who):
    c = Client(port)
    try:
        return [c.send(recipients(rcpt_count, who), letter(n, who)) for n in range(count)]
    finally:
        c.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.environ.get("MG_BUILD_DIR", "build/release"))
    ap.add_argument("--one", type=int, default=200)
    ap.add_argument("--ten", type=int, default=100)
    ap.add_argument("--clients", type=int, default=20)
    ap.add_argument("--per-client", type=int, default=50)
    ap.add_argument("--out", default="")
    ap.add_argument("--check-target", action="store_true")
    args = ap.parse_args()
    build = os.path.abspath(args.build)

    work = tempfile.mkdtemp(prefix="mg_smtp_bench_")
    node = crashmail_node.make_node(os.path.join(work, "node"), areas=[], aka=NODE, uplink=UPLINK)
    port = free_port()
    proc = start_server(build, work, node, port)
    report, ok = {}, True
    try:
        report["one_recipient"] = summary(sequential(port, args.one, 1, "one"))
        report["ten_recipients"] = summary(sequential(port, args.ten, 10, "ten"))
        report["burst"], ok = burst(args.clients, args.per_client, lambda: Client(port),
                                    lambda c, who, n: c.send(recipients(1, who), letter(n, who)))
    finally:
        proc.terminate()
        proc.wait(timeout=20)

    expected = args.one + 10 * args.ten + args.clients * args.per_client
    ok = toss_proof(node, expected, report) and ok
    filed = netmail_reader.read_folder(node.netmail)
    report["netmail_filed"] = len(filed)
    report["netmail_msgids_distinct"] = len({m.kludge(b"MSGID:") for m in filed})
    ok = ok and len(filed) == expected and report["netmail_msgids_distinct"] == expected

    report["targets_ms"] = {"one_recipient": TARGET_ONE_MS, "ten_recipients": TARGET_TEN_MS}
    publish(report, ok, args.out, work)
    if args.check_target and (report["one_recipient"]["median_ms"] >= TARGET_ONE_MS or
                              report["ten_recipients"]["median_ms"] >= TARGET_TEN_MS):
        return 1
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
