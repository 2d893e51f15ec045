"""Small helpers shared by the end-to-end scripts and the benchmarks: a check
recorder, the escaping of packet-description values for ftnpkt_tool and
squish_tool, a free loopback port and the service host run over a node."""

import os
import random
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

# Every failed check of this process, in order; the scripts report and exit on it.
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)
    return cond


def esc(text):
    """A description value: text as CP866 (or raw bytes) with \\xNN for bytes
    outside printable ASCII and for the backslash itself."""
    raw = text.encode("cp866") if isinstance(text, str) else text
    return "".join(chr(b) if 0x20 <= b < 0x7F and b != 0x5C else "\\x%02x" % b for b in raw)


_given_ports = set()


def free_port():
    """A loopback port free now, not given before in this process, and below the
    kernel's range for outgoing connections: a client socket of the test itself
    (a readiness probe, say) cannot hold it when the server comes to bind it."""
    low, high = 20000, 32767
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            high = min(high, int(f.read().split()[0]) - 1)
    except (OSError, ValueError, IndexError):
        pass
    rng = random.Random()
    for _ in range(500):
        port = rng.randint(low, max(low, high))
        if port in _given_ports:
            continue
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
        _given_ports.add(port)
        return port
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(cond, timeout=10.0):
    """Polls cond until it holds or the time is up; whether it held."""
    end = time.time() + timeout
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.05)
    return False


def serving(port):
    """Whether something answers on the loopback port now."""
    try:
        socket.create_connection(("127.0.0.1", port), 1).close()
        return True
    except OSError:
        return False


def wait_port(port, proc, seconds=15):
    """Waits for `proc` to serve on `port`; false when it ended or the time is up."""
    end = time.time() + seconds
    while time.time() < end:
        if proc.poll() is not None:
            return False
        if serving(port):
            return True
        time.sleep(0.05)
    return False


def start_host(exe, cfg, service, **popen):
    """Runs the service host with settings file `cfg` (its control socket beside it)
    until `service` is up; returns the process and the service's port."""
    proc = subprocess.Popen([exe, "--config", cfg, "--start", service], **popen)
    ctl = os.path.join(os.path.dirname(cfg), "marlgate.ctl")
    if not wait_until(lambda: os.path.exists(ctl)):
        proc.kill()
        raise RuntimeError("host did not come up")
    out = subprocess.run([exe, "--config", cfg, "status", service],
                         capture_output=True, text=True).stdout
    return proc, int(re.search(r"port (\d+)", out).group(1))


def stop_host(proc):
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=20)


def run_checks(run, prefix, needs=(), log=None):
    """Runs run(work) in a fresh work folder and returns the exit status. The folder is
    kept when a check failed, with the end of its log file `log` shown."""
    for exe in needs:
        if not os.path.exists(exe):
            print("missing", exe)
            return 1
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        run(work)
    finally:
        if failures:
            print("work directory kept:", work)
            path = os.path.join(work, log) if log else None
            if path and os.path.exists(path):
                print(open(path, "rb").read().decode("latin-1")[-4000:])
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("FAILURES:", len(failures) if failures else "none")
    return 1 if failures else 0
