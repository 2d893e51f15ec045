#!/usr/bin/env python3
"""End-to-end tests of the server framework and the service host on loopback.

Runs the real service host with the test engine in place of the gateways
(bin/mg_echo_host) and the real marlgate binary, drives them through raw
sockets and the control socket, and reads their log files.
"""
import os
import re
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

BUILD = os.environ.get("MG_BUILD_DIR", "build/dev")
ECHO_HOST = os.path.join(BUILD, "bin", "mg_echo_host")
MARLGATE = os.path.join(BUILD, "bin", "marlgate")
STAMP = re.compile(r"\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d:\d{3} ")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def wait_until(predicate, seconds=10.0):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


class Client:
    def __init__(self, port, source="127.0.0.1"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source, 0))
        self.buf = b""

    def send(self, data):
        self.sock.sendall(data)

    def line(self):
        while b"\n" not in self.buf:
            try:
                chunk = self.sock.recv(65536)
            except (ConnectionResetError, socket.timeout):
                chunk = b""
            if not chunk:
                rest, self.buf = self.buf, b""
                return rest
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line + b"\n"

    def close(self):
        self.sock.close()


class Host:
    """One service host in its own directory with its own settings file."""

    def __init__(self, binary=ECHO_HOST, cfg="", start="MgsNNTP", nofile=None):
        self.dir = tempfile.TemporaryDirectory(prefix="mg_e2e_")
        self.cfg = os.path.join(self.dir.name, "marlgate.cfg")
        self.events = os.path.join(self.dir.name, "events.txt")
        self.write_cfg(cfg)
        env = dict(os.environ, MG_EVENTLOG=self.events)
        args = [binary, "--config", self.cfg]
        if start:
            args += ["--start", start]
        limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))) if nofile else None
        self.proc = subprocess.Popen(args, env=env, stderr=subprocess.PIPE, text=True, preexec_fn=limit)
        assert wait_until(lambda: os.path.exists(self.path("marlgate.ctl"))), "host did not come up"

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write_cfg(self, text):
        with open(self.cfg, "w") as f:
            f.write(text)
        # A later edit within the same second must still count as a change.
        stamp = time.time() + getattr(self, "_bump", 0)
        os.utime(self.cfg, (stamp, stamp))
        self._bump = getattr(self, "_bump", 0) + 5

    def control(self, *words, binary=ECHO_HOST):
        r = subprocess.run([binary, "--config", self.cfg, *words], capture_output=True, text=True, timeout=30)
        return r.returncode, r.stdout + r.stderr

    def port(self, service="MgsNNTP"):
        _, out = self.control("status", service)
        m = re.search(r"port (\d+)", out)
        return int(m.group(1)) if m else None

    def sessions(self, service="MgsNNTP"):
        _, out = self.control("status", service)
        return int(re.search(r"sessions (\d+)", out).group(1))

    def log(self, name="nntp.log"):
        try:
            with open(self.path(name), "rb") as f:
                text = f.read().decode("latin-1")
        except FileNotFoundError:
            return []
        # Multi-line entries (whole traffic) continue on lines without a stamp.
        return [l[24:] if STAMP.match(l) else l for l in text.split("\n") if l]

    def restart(self, cfg, service="MgsNNTP"):
        self.control("stop", service)
        for name in ("nntp.log", "smtp.log"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        self.write_cfg(cfg)
        rc, out = self.control("start", service)
        assert rc == 0, out

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=20)
        self.proc.stderr.close()
        self.dir.cleanup()


def index_of(lines, text):
    for i, line in enumerate(lines):
        if text in line:
            return i
    return -1


BASE = "NNTPPort 0\nThreadTimeout 30\nThreadCacheSize 4\nNNTPLogFileName nntp.log\n"


class RefusalTest(unittest.TestCase):
    def setUp(self):
        self.host = Host(cfg=BASE + "NNTPLogLevel 1\nTWITIPADDR 127.0.0.2\nNNTPNumSameConnections 2\n")
        self.port = self.host.port()

    def tearDown(self):
        self.host.stop()

    def assert_three_lines(self, refused_text, address):
        self.assertTrue(wait_until(lambda: index_of(self.host.log(), refused_text) >= 0))
        lines = self.host.log()
        refused = index_of(lines, refused_text)
        self.assertIn(f"Remote host: [{address}]", lines[refused])
        self.assertEqual(lines[refused - 1], f"TCP/IP: Connection dropped. Remote host: [{address}]")
        accept = max(i for i, l in enumerate(lines[:refused]) if l.startswith("TCP/IP: Accept port="))
        self.assertIn(f"Remote host: [{address}]", lines[accept])

    def test_twit_mask_refuses_without_greeting(self):
        c = Client(self.port, "127.0.0.2")
        self.assertEqual(c.line(), b"")
        self.assert_three_lines("TCP/IP: Connection refused by twit condition.", "127.0.0.2")
        self.assertEqual(self.host.sessions(), 1)

    def test_per_address_limit_refuses_the_third(self):
        a, b = Client(self.port), Client(self.port)
        self.assertEqual(a.line(), b"200 Echo server ready\r\n")
        self.assertEqual(b.line(), b"200 Echo server ready\r\n")
        third = Client(self.port)
        self.assertEqual(third.line(), b"")
        self.assert_three_lines("TCP/IP: Connection refused - limit was exhausted.", "127.0.0.1")
        other = Client(self.port, "127.0.0.3")
        self.assertEqual(other.line(), b"200 Echo server ready\r\n")
        self.assertEqual(self.host.sessions(), 4)

    def test_edited_blocked_lines_apply_to_the_next_connection(self):
        c = Client(self.port, "127.0.0.4")
        self.assertEqual(c.line(), b"200 Echo server ready\r\n")
        self.host.write_cfg(BASE + "NNTPLogLevel 1\nTWITIPADDR 127.0.0.[4-5]\n")
        self.assertEqual(Client(self.port, "127.0.0.4").line(), b"")
        self.assertEqual(Client(self.port, "127.0.0.5").line(), b"")
        self.assertEqual(Client(self.port, "127.0.0.2").line(), b"200 Echo server ready\r\n")


class SessionTest(unittest.TestCase):
    def setUp(self):
        self.host = Host(cfg=BASE + "NNTPLogLevel 2\nNNTPIdleTimeout 2\n")
        self.port = self.host.port()
        self.c = Client(self.port)
        self.assertEqual(self.c.line(), b"200 Echo server ready\r\n")

    def tearDown(self):
        self.c.close()
        self.host.stop()

    def test_two_commands_in_one_segment(self):
        self.c.send(b"first\r\nsecond\r\n")
        self.assertEqual(self.c.line(), b"250 first\r\n")
        self.assertEqual(self.c.line(), b"250 second\r\n")

    def test_bare_line_feed(self):
        self.c.send(b"bare\n")
        self.assertEqual(self.c.line(), b"250 bare\r\n")

    def test_client_closing_mid_line(self):
        self.c.send(b"half a li")
        self.c.sock.shutdown(socket.SHUT_WR)
        self.assertEqual(self.c.line(), b"")
        self.assertTrue(wait_until(lambda: index_of(self.host.log(), "] In: half a li") >= 0))

    def test_message_terminator_followed_by_next_command(self):
        self.c.send(b"MSG\r\n")
        self.assertEqual(self.c.line(), b'340 Send message, end with "."\r\n')
        self.c.send(b"..dot\r\nbody\r\n.\r\nQUIT\r\n")
        self.assertEqual(self.c.line(), b"240 12 bytes received\r\n")
        self.assertEqual([self.c.line() for _ in range(3)], [b"..dot\r\n", b"body\r\n", b".\r\n"])
        self.assertEqual(self.c.line(), b"205 Bye\r\n")

    def test_idle_client_is_disconnected(self):
        start = time.time()
        self.assertEqual(self.c.line(), b"")
        self.assertGreaterEqual(time.time() - start, 1.5)
        self.assertTrue(wait_until(lambda: index_of(self.host.log(), "Idle time-out") >= 0))

    def test_ten_megabyte_line_is_refused_without_memory_growth(self):
        before = rss_kib(self.host.proc.pid)
        chunk = b"x" * 65536
        for _ in range(160):
            self.c.send(chunk)
        self.c.send(b"\r\nafter\r\n")
        self.assertEqual(self.c.line(), b"500 Line too long\r\n")
        self.assertEqual(self.c.line(), b"250 after\r\n")
        grown = rss_kib(self.host.proc.pid) - before
        self.assertLess(grown, 2048, f"resident memory grew by {grown} KiB")


class LogLevelTest(unittest.TestCase):
    def setUp(self):
        self.host = Host(cfg=BASE)

    def tearDown(self):
        self.host.stop()

    def session(self, level, payload):
        self.host.restart(BASE + f"NNTPLogLevel {level}\n")
        c = Client(self.host.port())
        c.line()
        c.send(payload)
        c.line()
        c.send(b"QUIT\r\n")
        while c.line():
            pass
        c.close()
        wait_until(lambda: index_of(self.host.log(), "Connection dropped") >= 0, 3)
        return self.host.log()

    def test_levels(self):
        cases = [
            ("nothing", 0, b"hi\r\n", [], ["TCP/IP", "] In:"]),
            ("events only", 1, b"hi\r\n", ["TCP/IP: Accept port=", "TCP/IP: Connection dropped", "] starting"],
             ["] In:", "] Out:"]),
            ("first lines", 2, b"LIST 50\r\n", ["] In: LIST 50", "] Out: 215 Listing follows <...>"], ["line 1"]),
            ("cut at three", 3, b"LIST 200\r\n", ["] Out: 215 Listing follows <...>"], ["line 200"]),
            ("whole traffic", 4, b"LIST 3\r\n", ["] Out: 215 Listing follows", "line 3"], ["<...>"]),
            ("secret masked", 4, b"PASS hunter2\r\n", ["] In: PASS *****"], ["hunter2"]),
        ]
        for label, level, payload, present, absent in cases:
            with self.subTest(label):
                lines = self.session(level, payload)
                text = "\n".join(lines)
                for p in present:
                    self.assertIn(p, text)
                for a in absent:
                    self.assertNotIn(a, text)
                if level == 0:
                    self.assertEqual(lines, [])


class HostTest(unittest.TestCase):
    def test_control_socket_stops_one_service_while_another_serves(self):
        host = Host(cfg=BASE + "SMTPPort 0\nPOP3Port 0\n", start="all")
        try:
            nntp = Client(host.port("MgsNNTP"))
            self.assertEqual(nntp.line(), b"200 Echo server ready\r\n")
            pop3_port = host.port("MgsPOP3")
            rc, out = host.control("stop", "MgsPOP3")
            self.assertEqual((rc, out), (0, "MgsPOP3: stopped\n"))
            with self.assertRaises(OSError):
                socket.create_connection(("127.0.0.1", pop3_port), timeout=5)
            nntp.send(b"alive\r\n")
            self.assertEqual(nntp.line(), b"250 alive\r\n")
            rc, out = host.control("start", "pop3")
            self.assertEqual(rc, 0, out)
            self.assertEqual(Client(host.port("MgsPOP3")).line(), b"200 Echo server ready\r\n")
            rc, out = host.control("pause", "MgsNNTP")
            self.assertEqual((rc, out), (1, "MgsNNTP: pause is not accepted\n"))
            rc, out = host.control("status")
            self.assertEqual(rc, 0)
            self.assertIn('MgsSMTP running "Marlgate SMTP Server"', out)
        finally:
            host.stop()

    def test_port_in_use_fails_that_start_and_the_host_goes_on(self):
        busy = socket.socket()
        busy.bind(("0.0.0.0", 0))
        busy.listen()
        port = busy.getsockname()[1]
        host = Host(cfg=BASE + f"SMTPPort {port}\n", start="MgsNNTP")
        try:
            rc, out = host.control("start", "MgsSMTP")
            self.assertEqual(rc, 1)
            self.assertIn(f"Cannot listen on port {port}: Address already in use", out)
            with open(host.events) as f:
                self.assertIn(f"Service MgsSMTP (Marlgate SMTP Server) failed to start: "
                              f"Cannot listen on port {port}: Address already in use", f.read())
            self.assertIsNone(host.proc.poll())
            self.assertEqual(Client(host.port()).line(), b"200 Echo server ready\r\n")
        finally:
            busy.close()
            host.stop()

    def test_out_of_descriptors_the_host_goes_on(self):
        host = Host(cfg=BASE + "NNTPLogLevel 1\nTWITIPADDR 10.*\n", nofile=48)
        try:
            port = host.port()
            clients = [Client(port) for _ in range(70)]
            # How many fit depends on what else the process holds open (the
            # sanitizer runtime takes a few); most of the first 30 must.
            greeted = [c for c in clients[:30] if c.line() == b"200 Echo server ready\r\n"]
            self.assertGreaterEqual(len(greeted), 20)
            # The rest wait in the listen queue. As descriptors come free they
            # are served, or refused while the blocked-address list cannot be
            # opened; either way each gets an answer or a close, none hangs.
            for c in clients:
                c.close()
            fresh = lambda: Client(port).line() == b"200 Echo server ready\r\n"
            self.assertTrue(wait_until(fresh, 10))
            self.assertIsNone(host.proc.poll())
        finally:
            host.stop()

    def test_sigterm_stops_cleanly(self):
        host = Host(cfg=BASE + "NNTPLogLevel 1\n")
        c = Client(host.port())
        c.line()
        host.proc.send_signal(signal.SIGTERM)
        self.assertEqual(host.proc.wait(timeout=20), 0)
        self.assertEqual(c.line(), b"")
        self.assertFalse(os.path.exists(host.path("marlgate.ctl")))
        self.assertIn("TCP/IP: Connection dropped. Remote host: [127.0.0.1]", "\n".join(host.log()))
        host.stop()

    def test_second_host_on_the_same_file_is_a_fatal_error(self):
        host = Host(cfg=BASE)
        try:
            r = subprocess.run([ECHO_HOST, "--config", host.cfg], capture_output=True, text=True, timeout=30)
            self.assertEqual(r.returncode, 1)
            with open(host.path("mg_debug.log")) as f:
                self.assertIn("A host is already running on settings file", f.read())
        finally:
            host.stop()


class MarlgateTest(unittest.TestCase):
    def test_every_service_runs_its_gateway(self):
        # A service without a gateway is refused by the host (mgServiceHost_test); the real
        # binary has all three.
        host = Host(binary=MARLGATE, cfg=BASE, start="all")
        try:
            rc, out = host.control("status", binary=MARLGATE)
            self.assertEqual(rc, 0)
            self.assertIn('MgsNNTP running "Marlgate NNTP Server"', out)
            self.assertIn('MgsSMTP running "Marlgate SMTP Server"', out)
            self.assertIn('MgsPOP3 running "Marlgate POP3 Server"', out)
            self.assertIsNone(host.proc.poll())
        finally:
            host.stop()

    @unittest.skipUnless(os.path.exists(os.path.join(BUILD, "tests", "test_window")),
                         "this build has no monitor window")
    def test_window_mode_switches_select_the_window(self):
        # The window takes the settings file's lock (its control socket) and
        # ends cleanly on SIGTERM; the host never starts in its place.
        for switch in ("-Win9X", "/win9x"):
            with tempfile.TemporaryDirectory(prefix="mg_e2e_") as d:
                cfg = os.path.join(d, "marlgate.cfg")
                with open(cfg, "w") as f:
                    f.write("NNTPPort 0\nSMTPPort 0\nPOP3Port 0\n")
                env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
                proc = subprocess.Popen([MARLGATE, "--config", cfg, switch, "-notimer"], env=env,
                                        stderr=subprocess.DEVNULL)
                try:
                    ctl = os.path.join(d, "marlgate.ctl")
                    self.assertTrue(wait_until(lambda: os.path.exists(ctl)), switch)
                    r = subprocess.run([MARLGATE, "--config", cfg, "status"], capture_output=True,
                                       text=True, timeout=30)
                    self.assertIn("the host gave no answer", r.stderr, switch)
                    proc.send_signal(signal.SIGTERM)
                    self.assertEqual(proc.wait(timeout=30), 0, switch)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()

    def test_settings_file_beside_the_executable(self):
        with tempfile.TemporaryDirectory(prefix="mg_e2e_") as d:
            exe = os.path.join(d, "gate.bin")
            with open(MARLGATE, "rb") as src, open(exe, "wb") as dst:
                dst.write(src.read())
            os.chmod(exe, 0o755)
            r = subprocess.run([exe, "status"], capture_output=True, text=True, timeout=30)
            self.assertEqual(r.returncode, 3)
            self.assertIn(f"control socket '{d}/marlgate.ctl'", r.stderr)


if __name__ == "__main__":
    warnings.simplefilter("ignore", ResourceWarning)
    unittest.main(verbosity=2)
