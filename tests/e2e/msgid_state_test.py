"""The MSGID serial state against the real server and the real tosser: a state file
restored from a backup, damaged, replaced by a symbolic link or by a folder (it cannot be opened) while the
server runs makes postings fail with 441 (the session goes on, the reason is logged)
instead of reusing serials; `mgutil repair-msgid` sets it from the node's own messages
and posting goes on. crashmail tosses both articles: neither is a duplicate.
"""

import nntplib
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crashmail_node  # noqa: E402
import news_node  # noqa: E402
from e2e_support import free_port, start_host, wait_until  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
MARLGATE = os.path.join(BUILD, "bin", "marlgate")
MGUTIL = os.path.join(BUILD, "bin", "mgutil")


def article(subject):
    return [b"From: Olga <olga@example.org>", b"Newsgroups: RU.FIDONET",
            b"Subject: " + subject.encode(), b"", b"Body of " + subject.encode()]


class MsgIdState(unittest.TestCase):
    def setUp(self):
        work = tempfile.TemporaryDirectory(prefix="mg_msgid_state_")
        self.addCleanup(work.cleanup)
        self.work = work.name
        self.node = news_node.make_news_node(os.path.join(work.name, "node"), BUILD, port=free_port())
        self.state = os.path.join(self.node.root, "marlgate.msgid")
        self.log = os.path.join(self.node.root, "nntp.log")
        # Serials run ahead of the clock under load: the state says so from the start.
        self.ahead = int(time.time()) + 100000
        self.write_state(f"{self.ahead:010d}\n")
        proc, port = start_host(MARLGATE, self.node.cfg, "MgsNNTP",
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(proc.wait, 20)
        self.addCleanup(proc.terminate)
        self.assertEqual(port, self.node.port)

    def write_state(self, text):
        if os.path.islink(self.state) or os.path.isfile(self.state):
            os.unlink(self.state)
        elif os.path.isdir(self.state):
            os.rmdir(self.state)
        with open(self.state, "w") as f:
            f.write(text)

    def logged(self):
        with open(self.log, "rb") as f:
            return f.read().decode("latin-1")

    def refused(self, client, subject, reason):
        with self.assertRaises(nntplib.NNTPTemporaryError, msg=reason) as caught:
            client.post(article(subject))
        self.assertTrue(str(caught.exception).startswith("441"), str(caught.exception))
        self.assertTrue(wait_until(lambda: reason in self.logged()), f"log names '{reason}'")

    def test_untrusted_state_refuses_and_repair_resumes(self):
        client = nntplib.NNTP("127.0.0.1", self.node.port, timeout=30)
        self.addCleanup(client.quit)
        self.assertTrue(client.post(article("First")).startswith("240"))
        first = crashmail_node.toss(self.node.crashmail)
        self.assertEqual(first.counters.get("Imported messages"), 1, first.log)

        # A backup of the state from before the first posting comes back.
        self.write_state(f"{self.ahead:010d}\n")
        self.refused(client, "Second", "went back")
        self.write_state("garbage\n")
        self.refused(client, "Second", "is damaged")
        victim = os.path.join(self.work, "victim")
        with open(victim, "w") as f:
            f.write("precious\n")
        os.unlink(self.state)
        os.symlink(victim, self.state)
        self.refused(client, "Second", "is a symbolic link")
        with open(victim) as f:
            self.assertEqual(f.read(), "precious\n")
        os.unlink(self.state)
        os.mkdir(self.state)
        self.refused(client, "Second", "cannot open")
        os.rmdir(self.state)
        self.write_state("garbage\n")
        self.assertEqual(len(os.listdir(self.node.pktdir)), 0, "no packet for a refused posting")

        repair = subprocess.run([MGUTIL, "repair-msgid", "--config", self.node.cfg],
                                capture_output=True, text=True)
        self.assertEqual(repair.returncode, 0, repair.stderr)
        print(repair.stdout)
        with open(self.state) as f:
            self.assertEqual(int(f.read()), self.ahead + 1, "the first article's serial, from its base")

        self.assertTrue(client.post(article("Second")).startswith("240"))
        second = crashmail_node.toss(self.node.crashmail)
        self.assertEqual(second.counters.get("Imported messages"), 1, second.log)
        self.assertEqual(second.counters.get("Duplicate messages", 0), 0, second.log)

        _, count, first_no, last_no, _ = client.group("RU.FIDONET")
        msgids = set()
        for number in range(int(first_no), int(last_no) + 1):
            _, info = client.head(number)
            text = b"\n".join(info.lines).decode("latin-1")
            if re.search(r"^Subject: (First|Second)$", text, re.M):
                msgids.add(re.search(r"^Message-ID: (\S+)", text, re.M).group(1))
        self.assertEqual(len(msgids), 2, msgids)

    def test_repair_from_a_given_value(self):
        self.write_state("garbage\n")
        for value, expected in (("0x7fffff00", 0x7fffff00), ("4000000000", 4000000000)):
            repair = subprocess.run([MGUTIL, "repair-msgid", "--config", self.node.cfg, value],
                                    capture_output=True, text=True)
            self.assertEqual(repair.returncode, 0, repair.stderr)
            with open(self.state) as f:
                self.assertEqual(f.read(), f"{expected:010d}\n")
        bad = subprocess.run([MGUTIL, "repair-msgid", "--config", self.node.cfg, "0xnothex"],
                             capture_output=True, text=True)
        self.assertEqual(bad.returncode, 2)
        client = nntplib.NNTP("127.0.0.1", self.node.port, timeout=30)
        self.addCleanup(client.quit)
        self.assertTrue(client.post(article("After repair")).startswith("240"))
        with open(self.state) as f:
            self.assertEqual(int(f.read()), 4000000001)


if __name__ == "__main__":
    unittest.main(verbosity=2)
