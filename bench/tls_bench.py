#!/usr/bin/env python3
"""TLS benchmark of the news gateway over the 20,000-message benchmark echo (JAM,
tossed by crashmail): the real marlgate with its plain and implicit-TLS ports on
loopback, a certificate made by `openssl req` (RSA 2048).

Scenarios (median of --runs):
  connect_plain     connections per second to the plain port, greeting read
  handshake_tls     full TLS handshakes per second on the TLS port, greeting read
  xover_plain       GROUP FIDO.BIG + XOVER 1-20000 on a plain connection, seconds
  xover_tls         the same over TLS; the ratio to plain is reported (target 1.5)

    bench/tls_bench.py [--build build/release] [--count 20000] [--runs 5] [--connects 200]
"""

import argparse
import json
import os
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import news_node  # noqa: E402
from e2e_support import free_port, wait_until  # noqa: E402


def context():
    ctx = ssl.create_default_context()
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    return ctx


def open_session(port, ctx):
    sock = socket.create_connection(("127.0.0.1", port), timeout=60)
    if ctx:
        sock = ctx.wrap_socket(sock)
    return sock


def read_until(sock, end):
    data = bytearray()
    while not data.endswith(end):
        chunk = sock.recv(1 << 20)
        if not chunk:
            raise RuntimeError("server closed")
        data += chunk
    return bytes(data)


def connects_per_second(port, ctx, count):
    start = time.perf_counter()
    for _ in range(count):
        sock = open_session(port, ctx)
        read_until(sock, b"\r\n")
        sock.sendall(b"QUIT\r\n")
        read_until(sock, b"\r\n")
        sock.close()
    return count / (time.perf_counter() - start)


def xover_seconds(port, ctx, count):
    sock = open_session(port, ctx)
    read_until(sock, b"\r\n")
    sock.sendall(b"GROUP FIDO.BIG\r\n")
    read_until(sock, b"\r\n")
    start = time.perf_counter()
    sock.sendall(b"XOVER 1-%d\r\n" % count)
    data = read_until(sock, b"\r\n.\r\n")
    elapsed = time.perf_counter() - start
    lines = data.count(b"\r\n") - 2
    sock.sendall(b"QUIT\r\n")
    sock.close()
    if lines != count:
        raise RuntimeError("XOVER gave %d lines, not %d" % (lines, count))
    return elapsed


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"))
    p.add_argument("--count", type=int, default=20000)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--connects", type=int, default=200)
    a = p.parse_args()
    build = os.path.abspath(a.build)
    with tempfile.TemporaryDirectory(prefix="mg_tls_bench_") as tmp:
        cert, key = os.path.join(tmp, "cert.pem"), os.path.join(tmp, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                        cert, "-days", "1", "-subj", "/CN=localhost"], check=True, capture_output=True)
        port, tls_port = free_port(), free_port()
        node = news_node.big_node(os.path.join(tmp, "node"), build, a.count, port=port)
        news_node.write_settings(node, "DefaultGroups *\nNNTPLogLevel 0\nThreadCacheSize 8\n"
                                 f"NNTPSPort {tls_port}\nNNTPBindAddress 127.0.0.1\n"
                                 f"TLSCertificate {cert}\nTLSPrivateKey {key}\nAllowCleartextAuth\n")
        proc = subprocess.Popen([os.path.join(build, "bin", "marlgate"), "--config", node.cfg,
                                 "--start", "MgsNNTP"], stderr=subprocess.PIPE, text=True)
        try:
            started = proc.stderr.readline()
            if "TLS port" not in started:
                raise RuntimeError("news did not start: " + started)
            wait_until(lambda: os.path.exists(os.path.join(node.root, "marlgate.ctl")))
            ctx = context()
            # The first XOVER fills the overview cache; both sides are measured warm.
            xover_seconds(port, None, a.count)
            results = {}
            for name, fn in [
                ("connect_plain", lambda: connects_per_second(port, None, a.connects)),
                ("handshake_tls", lambda: connects_per_second(tls_port, ctx, a.connects)),
                ("xover_plain", lambda: xover_seconds(port, None, a.count)),
                ("xover_tls", lambda: xover_seconds(tls_port, ctx, a.count)),
            ]:
                results[name] = statistics.median(fn() for _ in range(a.runs))
            results["xover_tls_to_plain"] = results["xover_tls"] / results["xover_plain"]
            print(json.dumps({k: round(v, 4) for k, v in results.items()}, indent=1))
            print("connections/s plain %.0f, TLS handshakes/s %.0f; XOVER 1-%d plain %.3f s, TLS %.3f s (%.2fx)"
                  % (results["connect_plain"], results["handshake_tls"], a.count, results["xover_plain"],
                     results["xover_tls"], results["xover_tls_to_plain"]))
            return 0 if results["xover_tls_to_plain"] <= 1.5 else 1
        finally:
            proc.terminate()
            proc.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
