"""Small helpers shared by the end-to-end scripts and the benchmarks: a check
recorder, the escaping of packet-description values for ftnpkt_tool and
squish_tool, and a free loopback port."""

import socket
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


def free_port():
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
