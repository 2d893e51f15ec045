"""The monitor window of the real marlgate (-Win9X) on Qt's offscreen platform: its
three servers answer real clients (nntplib reads the tossed echo, smtplib and poplib
get their greetings), the settings file's lock keeps a service host out, a control
request is not left waiting, and SIGTERM closes the servers and ends the window.
Skipped where this build has no window."""

import os
import signal
import smtplib
import poplib
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import nntplib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import news_node  # noqa: E402
from e2e_support import free_port, wait_until  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
MARLGATE = os.path.join(BUILD, "bin", "marlgate")


def has_window():
    return os.path.exists(os.path.join(BUILD, "tests", "test_window"))


def accepts(port):
    import socket
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


@unittest.skipUnless(has_window(), "this build has no monitor window")
class MonitorWindow(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="mg_window_")
        self.node = news_node.make_news_node(os.path.join(self.dir.name, "node"), BUILD)
        ports = set()
        while len(ports) < 3:  # three different ports, though each was free alone
            ports.add(free_port())
        self.ports = dict(zip(("NNTP", "SMTP", "POP3"), sorted(ports)))
        self.node.port = self.ports["NNTP"]
        news_node.write_settings(self.node, "DefaultGroups AB\nSMTPPort %d\nPOP3Port %d\n"
                                 % (self.ports["SMTP"], self.ports["POP3"]))
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        self.errors = open(os.path.join(self.dir.name, "stderr"), "w+")
        self.proc = subprocess.Popen([MARLGATE, "--config", self.node.cfg, "-Win9X"], env=env,
                                     stderr=self.errors)
        self.addCleanup(self.stop_window)
        up = wait_until(lambda: self.proc.poll() is not None or all(accepts(p) for p in self.ports.values()),
                        timeout=30)
        if not up or self.proc.poll() is not None:
            self.errors.seek(0)
            closed = [name for name, port in self.ports.items() if not accepts(port)]
            self.fail(f"the window did not open its servers {closed} (exit {self.proc.poll()}):\n"
                      f"{self.errors.read()}")

    def stop_window(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.errors.close()
        self.dir.cleanup()

    def test_servers_answer_real_clients_and_sigterm_ends_the_window(self):
        with nntplib.NNTP("127.0.0.1", self.ports["NNTP"]) as news:
            _, count, first, _, name = news.group("ru.fidonet")
            self.assertEqual(name, "ru.fidonet")
            self.assertGreater(count, 0)
            _, article = news.article(str(first))
            self.assertTrue(any(line.startswith(b"Message-ID: ") for line in article.lines))
        with smtplib.SMTP("127.0.0.1", self.ports["SMTP"]) as mail:
            self.assertEqual(mail.noop()[0], 250)
        pop = poplib.POP3("127.0.0.1", self.ports["POP3"])
        self.assertTrue(pop.getwelcome().startswith(b"+OK"))
        pop.quit()

        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(timeout=30), 0)
        for name, port in self.ports.items():
            self.assertFalse(accepts(port), name + " still listens after the window ended")
        self.assertFalse(os.path.exists(os.path.join(self.node.root, "marlgate.ctl")))

    def test_the_lock_keeps_a_host_out_and_control_requests_do_not_wait(self):
        host = subprocess.run([MARLGATE, "--config", self.node.cfg, "--start", "all"],
                              capture_output=True, text=True, timeout=30)
        self.assertNotEqual(host.returncode, 0)
        self.assertIn("A host is already running on settings file", host.stderr)
        started = time.monotonic()
        status = subprocess.run([MARLGATE, "--config", self.node.cfg, "status"],
                                capture_output=True, text=True, timeout=30)
        self.assertNotEqual(status.returncode, 0)
        self.assertIn("the host gave no answer", status.stderr)
        self.assertLess(time.monotonic() - started, 4.0, "the request waited for the host's time limit")
        self.assertTrue(accepts(self.ports["NNTP"]), "the window's servers went down")


if __name__ == "__main__":
    unittest.main()
