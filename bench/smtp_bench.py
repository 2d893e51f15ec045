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
import glob
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import crashmail_node  # noqa: E402
import netmail_reader  # noqa: E402
from e2e_support import free_port  # noqa: E402

UPLINK = "2:5020/1"
NODE = "2:5020/9999"
TARGET_ONE_MS = 20.0
TARGET_TEN_MS = 50.0


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""
        self.expect("220")
        self.command("EHLO bench", "250")
        auth = base64.b64encode(b"\0bench\0bench-pw").decode()
        self.command("AUTH PLAIN " + auth, "235")

    def line(self):
        while b"\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("server closed the connection")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode("latin-1").rstrip("\r")

    def expect(self, code):
        reply = self.line()
        while reply[3:4] == "-":
            reply = self.line()
        if not reply.startswith(code):
            raise RuntimeError(f"expected {code}, got {reply!r}")
        return reply

    def command(self, text, code):
        self.sock.sendall(text.encode() + b"\r\n")
        return self.expect(code)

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
        try:
            self.command("QUIT", "221")
        finally:
            self.sock.close()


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
    with open(os.path.join(work, "marlgate.cfg"), "w") as f:
        f.write(f"Address {NODE}\nPktOrigAddress {UPLINK}\nPktDir {node.inbound}\n"
                f"PostFlag {work}/toss.now\nOrigin Marlgate bench\nSMTPPort {port}\n"
                f"SMTPAuthRequired\nSMTPLogLevel 0\nThreadCacheSize 24\n"
                f"UsersCfg {work}/users.cfg\n")
    proc = subprocess.Popen([os.path.join(build, "bin", "marlgate"), "--config",
                             os.path.join(work, "marlgate.cfg"), "--start", "MgsSMTP"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(300):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return proc
        except OSError:
            time.sleep(0.05)
    proc.kill()
    raise RuntimeError("marlgate did not come up")


def summary(samples):
    ms = sorted(s * 1000 for s in samples)
    return {"count": len(ms), "median_ms": round(statistics.median(ms), 3),
            "p90_ms": round(ms[max(int(len(ms) * 0.9) - 1, 0)], 3), "max_ms": round(ms[-1], 3),
            "mean_ms": round(statistics.fmean(ms), 3)}


def sequential(port, count, rcpt_count, who):
    c = Client(port)
    try:
        return [c.send(recipients(rcpt_count, who), letter(n, who)) for n in range(count)]
    finally:
        c.close()


def burst(port, clients, per_client):
    results, errors = [[] for _ in range(clients)], []
    barrier = threading.Barrier(clients)

    def worker(i):
        try:
            c = Client(port)
            barrier.wait()
            for n in range(per_client):
                results[i].append(c.send(recipients(1, f"client{i}"), letter(n, f"client{i}")))
            c.close()
        except Exception as e:  # noqa: BLE001
            errors.append(repr(e))

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(clients)]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wall = time.perf_counter() - start
    return [s for r in results for s in r], wall, errors


def packet_msgids(node):
    ids = []
    for path in glob.glob(os.path.join(node.inbound, "*.pkt")):
        ids += re.findall(rb"\x01MSGID: ([^\r]*)\r", open(path, "rb").read())
    return ids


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
        samples, wall, errors = burst(port, args.clients, args.per_client)
        report["burst"] = summary(samples) if samples else {}
        report["burst"].update({"clients": args.clients, "per_client": args.per_client,
                                "wall_s": round(wall, 3),
                                "letters_per_s": round(len(samples) / wall, 1), "errors": errors})
        ok = ok and not errors
    finally:
        proc.terminate()
        proc.wait(timeout=20)

    expected = args.one + 10 * args.ten + args.clients * args.per_client
    ids = packet_msgids(node)
    report["packets"] = len(glob.glob(os.path.join(node.inbound, "*.pkt")))
    report["msgids"] = {"count": len(ids), "distinct": len(set(ids))}
    ok = ok and len(ids) == expected and len(set(ids)) == expected

    t = time.perf_counter()
    result = crashmail_node.toss(node)
    report["toss"] = {"seconds": round(time.perf_counter() - t, 2),
                      "imported": result.counters.get("Imported messages"),
                      "bad": result.counters.get("Bad messages"),
                      "duplicates": result.counters.get("Duplicate messages")}
    ok = ok and result.counters.get("Imported messages") == expected
    ok = ok and result.counters.get("Bad messages") == 0
    ok = ok and result.counters.get("Duplicate messages") == 0
    filed = netmail_reader.read_folder(node.netmail)
    report["netmail_filed"] = len(filed)
    report["netmail_msgids_distinct"] = len({m.kludge(b"MSGID:") for m in filed})
    ok = ok and len(filed) == expected and report["netmail_msgids_distinct"] == expected

    report["targets_ms"] = {"one_recipient": TARGET_ONE_MS, "ten_recipients": TARGET_TEN_MS}
    report["all_present_and_distinct"] = ok
    text = json.dumps(report, indent=2, ensure_ascii=False)
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")
    if ok:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("work directory kept:", work, file=sys.stderr)
    if args.check_target and (report["one_recipient"]["median_ms"] >= TARGET_ONE_MS or
                              report["ten_recipients"]["median_ms"] >= TARGET_TEN_MS):
        return 1
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
