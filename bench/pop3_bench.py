#!/usr/bin/env python3
"""Mail-out benchmark: a netmail folder of 10,000 letters tossed by the real crashmail,
500 of them for each of 20 points, served by the real marlgate's POP3 service.

Scenarios (median of --runs):
  login_list_uidl  one client: USER, PASS (the folder is filtered), LIST, UIDL, QUIT
  retr_all         one client, logged in: RETR of all 500 letters, one at a time
  concurrent       20 users logging in at once, each LIST + UIDL + QUIT; wall time

    bench/pop3_bench.py [--build build/release] [--letters 10000] [--users 20] [--runs 5]
"""

import argparse
import json
import os
import poplib
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import pop3_node  # noqa: E402
from pop3_node import Letter  # noqa: E402

TEXT = ["Привет, это письмо для проверки скорости шлюза.",
        "FidoNet netmail, tossed by crashmail into a *.MSG folder."] * 12


def build(root, build_dir, letters, users):
    extra = ["link 2:5020/9999.%d ~User%d #pw%d\n" % (u, u, u) for u in range(1, users + 1)]
    node = pop3_node.make_pop3_node(root, build_dir, [], extra_users=extra)
    for u in range(1, users + 1):
        pop3_node.USERS["User%d" % u] = ("pw%d" % u, "2:5020/9999.%d" % u)
    batch = []
    for n in range(letters):
        u = n % users + 1
        batch.append(Letter("User%d" % u, "Letter %d" % n, TEXT))
        if len(batch) == 1000:
            pop3_node.toss(node, build_dir, batch)
            batch = []
    if batch:
        pop3_node.toss(node, build_dir, batch)
    return node


def login(port, user):
    p = poplib.POP3("127.0.0.1", port, timeout=60)
    p.user(user)
    p.pass_(pop3_node.USERS[user][0])
    return p


def login_list_uidl(port, user="User1"):
    start = time.perf_counter()
    p = login(port, user)
    count = len(p.list()[1])
    p.uidl()
    p.quit()
    return time.perf_counter() - start, count


def retr_all(port, user="User1"):
    p = login(port, user)
    count = len(p.list()[1])
    start = time.perf_counter()
    octets = 0
    for n in range(1, count + 1):
        octets += p.retr(n)[2]
    elapsed = time.perf_counter() - start
    p.quit()
    return elapsed, count, octets


def concurrent(port, users):
    barrier = threading.Barrier(users + 1)
    errors = []

    def one(u):
        barrier.wait()
        try:
            login_list_uidl(port, "User%d" % u)
        except Exception as e:  # reported below
            errors.append(repr(e))

    threads = [threading.Thread(target=one, args=(u,)) for u in range(1, users + 1)]
    for t in threads:
        t.start()
    barrier.wait()
    start = time.perf_counter()
    for t in threads:
        t.join()
    if errors:
        raise RuntimeError(errors[0])
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"))
    ap.add_argument("--letters", type=int, default=10000)
    ap.add_argument("--users", type=int, default=20)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--out")
    args = ap.parse_args()
    build_dir = os.path.abspath(args.build)
    with tempfile.TemporaryDirectory(prefix="mg_pop3_bench_") as tmp:
        t0 = time.perf_counter()
        node = build(os.path.join(tmp, "node"), build_dir, args.letters, args.users)
        print("folder of %d letters tossed in %.1f s" % (args.letters, time.perf_counter() - t0))
        host = pop3_node.Host(node, build_dir)
        host.start()
        try:
            results = {}
            runs = [login_list_uidl(host.port) for _ in range(args.runs)]
            results["login_list_uidl_s"] = statistics.median(r[0] for r in runs)
            results["letters_for_user"] = runs[0][1]
            runs = [retr_all(host.port) for _ in range(args.runs)]
            results["retr_all_s"] = statistics.median(r[0] for r in runs)
            results["retr_all_octets"] = runs[0][2]
            results["concurrent_%d_users_s" % args.users] = statistics.median(
                concurrent(host.port, args.users) for _ in range(args.runs))
        finally:
            host.stop()
    text = json.dumps(results, indent=2)
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
