#!/usr/bin/env python3
"""Connection cost of the IsIpValid hook: the real marlgate's POP3 service,
one client at a time connecting, reading the greeting, QUIT, close; the same
run without scripting and with an IsIpValid Lua script that admits 127.0.0.1.
Prints connections per second and the median time of one connection.

    bench/script_bench.py [--build build/dev] [--connections 2000]
"""

import argparse
import os
import socket
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import pop3_node  # noqa: E402

SCRIPT = 'function CheckIp(ip)\n  return ip == "127.0.0.1"\nend\n'


def one(port):
    begin = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port)) as s:
        f = s.makefile("rb")
        if not f.readline().startswith(b"+OK"):
            raise RuntimeError("no greeting")
        s.sendall(b"QUIT\r\n")
        f.readline()
    return time.perf_counter() - begin


def measure(node, build, extra, count):
    pop3_node.write_settings(node, extra)
    host = pop3_node.Host(node, build)
    host.start()
    try:
        for _ in range(50):
            one(host.port)
        begin = time.perf_counter()
        times = [one(host.port) for _ in range(count)]
        wall = time.perf_counter() - begin
    finally:
        host.stop()
    return count / wall, statistics.median(times) * 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build", "dev"))
    ap.add_argument("--connections", type=int, default=2000)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="mg-script-bench-") as root:
        node = pop3_node.make_pop3_node(root, args.build, [])
        script = os.path.join(root, "ip.lua")
        with open(script, "w") as f:
            f.write(SCRIPT)
        plain = measure(node, args.build, "", args.connections)
        hooked = measure(node, args.build, "EnableWshSupport\n"
                         f"WSHFUNCTION IsIpValid, Lua, {script}, CheckIp, REMOTE_IP\n", args.connections)
    print(f"without script: {plain[0]:8.0f} connections/s, median {plain[1]:.3f} ms")
    print(f"with IsIpValid: {hooked[0]:8.0f} connections/s, median {hooked[1]:.3f} ms")
    print(f"added at the median: {hooked[1] - plain[1]:.3f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
