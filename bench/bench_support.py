"""What the gateway benchmarks share: a raw line client, starting the server,
latency summaries, concurrent bursts and the proof by the real tosser."""

import glob
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import crashmail_node  # noqa: E402


class LineClient:
    """A raw client: the benchmarks time the server, not a library's parsing."""

    def __init__(self, port, greeting):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""
        self.expect(greeting)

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
        while reply[3:4] == "-":  # SMTP's continued replies
            reply = self.line()
        if not reply.startswith(code):
            raise RuntimeError(f"expected {code}, got {reply!r}")
        return reply

    def command(self, text, code=None):
        self.sock.sendall(text.encode() + b"\r\n")
        return self.expect(code) if code else self.line()

    def close(self, quit_code=None):
        try:
            self.command("QUIT", quit_code)
        finally:
            self.sock.close()


def start_marlgate(build, work, config, service, port):
    """Writes the main settings file and runs one service until its port answers."""
    path = os.path.join(work, "marlgate.cfg")
    with open(path, "w") as f:
        f.write(config)
    proc = subprocess.Popen([os.path.join(build, "bin", "marlgate"), "--config", path,
                             "--start", service],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(300):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return proc
        except OSError:
            time.sleep(0.05)
    proc.kill()
    raise RuntimeError("marlgate did not come up")


def rss_mb(pid):
    """Resident memory of a process in MB (0 once it is gone)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) // 1024
    except OSError:
        pass
    return 0


class PeakRss:
    """The highest resident memory of a process while the block runs,
    sampled every few milliseconds: `with PeakRss(pid) as peak: ...; peak.mb`."""

    def __init__(self, pid, every=0.005):
        self.pid, self.every = pid, every
        self.mb = rss_mb(pid)
        self._done = threading.Event()
        self._sampler = threading.Thread(target=self._sample)

    def _sample(self):
        while not self._done.is_set():
            self.mb = max(self.mb, rss_mb(self.pid))
            time.sleep(self.every)

    def __enter__(self):
        self._sampler.start()
        return self

    def __exit__(self, *exc):
        self._done.set()
        self._sampler.join()
        self.mb = max(self.mb, rss_mb(self.pid))
        return False


def summary(samples):
    ms = sorted(s * 1000 for s in samples)
    return {"count": len(ms), "median_ms": round(statistics.median(ms), 3),
            "p90_ms": round(ms[max(int(len(ms) * 0.9) - 1, 0)], 3), "max_ms": round(ms[-1], 3),
            "mean_ms": round(statistics.fmean(ms), 3)}


def burst(clients, per_client, connect, act):
    """`clients` connections at once, each timing `act(client, who, n)` per_client times."""
    results, errors = [[] for _ in range(clients)], []
    barrier = threading.Barrier(clients)

    def worker(i):
        try:
            c = connect()
            barrier.wait()
            for n in range(per_client):
                results[i].append(act(c, f"client{i}", n))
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
    samples = [s for r in results for s in r]
    report = summary(samples) if samples else {}
    report.update({"clients": clients, "per_client": per_client, "wall_s": round(wall, 3),
                   "per_s": round(len(samples) / wall, 1), "errors": errors})
    return report, not errors


def packet_msgids(node):
    ids = []
    for path in glob.glob(os.path.join(node.inbound, "*.pkt")):
        ids += re.findall(rb"\x01MSGID: ([^\r]*)\r", open(path, "rb").read())
    return ids


def toss_proof(node, expected, report):
    """Every message in the packets has its own MSGID, and crashmail imports every one."""
    ids = packet_msgids(node)
    report["packets"] = len(glob.glob(os.path.join(node.inbound, "*.pkt")))
    report["msgids"] = {"count": len(ids), "distinct": len(set(ids))}
    t = time.perf_counter()
    result = crashmail_node.toss(node)
    counters = result.counters
    report["toss"] = {"seconds": round(time.perf_counter() - t, 2),
                      "imported": counters.get("Imported messages"),
                      "bad": counters.get("Bad messages"),
                      "duplicates": counters.get("Duplicate messages")}
    return (len(ids) == expected and len(set(ids)) == expected
            and counters.get("Imported messages") == expected
            and counters.get("Bad messages") == 0 and counters.get("Duplicate messages") == 0)


def publish(report, ok, out, work):
    """Prints the report (and writes it to `out`); the work folder stays only on failure."""
    report["all_present_and_distinct"] = ok
    text = json.dumps(report, indent=2, ensure_ascii=False)
    print(text)
    if out:
        with open(out, "w") as f:
            f.write(text + "\n")
    if ok:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("work directory kept:", work, file=sys.stderr)
