"""Files the gateway writes or must not write, against the real binary with real
symbolic links: unfinished packets of a crashed run are removed at start (only its
own name pattern, only once the host holds its settings file's lock; a second host on
that file is refused and removes nothing); the flag file is never followed through a
link; reading never creates a base; log files are created 0640; a password line with
leading blanks, a tab or a NUL is logged masked; an anonymous poster's FTN address
never becomes the echomail's origin.
"""

import nntplib
import os
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crashmail_node  # noqa: E402
import news_node  # noqa: E402
from e2e_support import free_port, start_host, wait_until  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
MARLGATE = os.path.join(BUILD, "bin", "marlgate")


def raw_exchange(port, lines):
    """Sends raw command lines (any bytes) and returns the replies, one per line sent."""
    with socket.create_connection(("127.0.0.1", port), 10) as s:
        f = s.makefile("rb")
        f.readline()
        replies = []
        for line in lines:
            s.sendall(line + b"\r\n")
            replies.append(f.readline().decode("latin-1").rstrip())
        return replies


class Files(unittest.TestCase):
    def setUp(self):
        work = tempfile.TemporaryDirectory(prefix="mg_files_")
        self.addCleanup(work.cleanup)
        self.work = work.name
        self.node = news_node.make_news_node(os.path.join(work.name, "node"), BUILD, port=free_port())
        root = self.node.root
        # Areas the tosser has not written yet: a JAM and a Squish one.
        self.missing = [os.path.join(root, "fresh", "new_jam"), os.path.join(root, "fresh", "new_sq")]
        os.makedirs(os.path.join(root, "fresh"))
        with open(self.node.areas_cfg, "a") as f:
            f.write(f"EchoArea NEW.JAM {self.missing[0]} -j -$gA\n")
            f.write(f"EchoArea NEW.SQUISH {self.missing[1]} -$ -$gA\n")
        with open(self.node.users_cfg, "a") as f:
            f.write("link 2:5020/9999.3 ~olga #s3cr3tpw $AB\n")
        with open(self.node.cfg) as f:
            text = f.read().replace("NNTPLogLevel 1", "NNTPLogLevel 2")
        with open(self.node.cfg, "w") as f:
            f.write(text)
        # The flag file's place holds a link to a file the gateway must not touch.
        self.victim = os.path.join(self.work, "victim")
        with open(self.victim, "w") as f:
            f.write("precious\n")
        os.symlink(self.victim, os.path.join(root, "toss.now"))
        # What a crashed run left in the packet folder, and what is not ours.
        pkt = self.node.pktdir
        self.stale = os.path.join(pkt, ".mgpkt-a1B2c3")
        self.kept = [os.path.join(pkt, n) for n in (".mgpkt-short", "x.mgpkt-a1B2c3", "keep.tmp")]
        for path in [self.stale] + self.kept:
            with open(path, "wb") as f:
                f.write(b"half a packet")
        self.link = os.path.join(pkt, ".mgpkt-link00")
        os.symlink(self.victim, self.link)
        self.proc, port = start_host(MARLGATE, self.node.cfg, "MgsNNTP",
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.proc.wait, 20)
        self.addCleanup(self.proc.terminate)
        self.assertEqual(port, self.node.port)

    def logged(self):
        with open(os.path.join(self.node.root, "nntp.log"), "rb") as f:
            return f.read().decode("latin-1")

    def test_stale_packets_removed_once_the_lock_is_held(self):
        self.assertFalse(os.path.exists(self.stale), "stale temporary removed at start")
        for path in self.kept:
            self.assertTrue(os.path.exists(path), path)
        self.assertTrue(os.path.islink(self.link), "a link with our pattern is not ours")
        # A second host on the same settings file is refused before it touches anything.
        again = os.path.join(self.node.pktdir, ".mgpkt-zz9zz9")
        with open(again, "wb") as f:
            f.write(b"being written by the running host")
        second = subprocess.run([MARLGATE, "--config", self.node.cfg, "--start", "MgsNNTP"],
                                capture_output=True, text=True, timeout=20)
        self.assertEqual(second.returncode, 1)
        self.assertIn("already running", second.stderr)
        self.assertTrue(os.path.exists(again))

    def test_flag_link_is_refused_and_the_posting_still_made(self):
        client = nntplib.NNTP("127.0.0.1", self.node.port, timeout=30)
        self.addCleanup(client.quit)
        reply = client.post([b"From: Olga <olga@example.org>", b"Newsgroups: RU.FIDONET",
                             b"Subject: flag", b"", b"text"])
        self.assertTrue(reply.startswith("240"))
        with open(self.victim) as f:
            self.assertEqual(f.read(), "precious\n")
        self.assertTrue(wait_until(lambda: "symbolic link" in self.logged()))
        packets = [n for n in os.listdir(self.node.pktdir) if n.endswith(".pkt")]
        self.assertEqual(len(packets), 1)

    def test_reading_creates_no_base(self):
        client = nntplib.NNTP("127.0.0.1", self.node.port, timeout=30)
        self.addCleanup(client.quit)
        _, groups = client.list()
        names = {g.group: g for g in groups}
        for tag in ("NEW.JAM", "NEW.SQUISH"):
            self.assertIn(tag, names)
            _, count, _, _, _ = client.group(tag)
            self.assertEqual(count, 0)
            _, overview = client.over((1, 10)) if count else (None, [])
            self.assertEqual(overview, [])
        self.assertEqual(os.listdir(os.path.join(self.node.root, "fresh")), [])

    def test_log_file_mode_and_masked_passwords(self):
        lines = [b" AUTHINFO USER olga", b" AUTHINFO PASS s3cr3tpw",
                 b"\tAUTHINFO PASS s3cr3tpw", b"\0AUTHINFO PASS s3cr3tpw", b"authinfo pass s3cr3tpw"]
        replies = raw_exchange(self.node.port, lines)
        self.assertTrue(replies[1].startswith("281"), replies)
        self.assertTrue(wait_until(lambda: self.logged().count("*****") >= 4))
        self.assertNotIn("s3cr3tpw", self.logged())
        mode = stat.S_IMODE(os.stat(os.path.join(self.node.root, "nntp.log")).st_mode)
        self.assertEqual(mode & 0o027, 0, oct(mode))

    def test_anonymous_ftn_address_is_no_origin(self):
        client = nntplib.NNTP("127.0.0.1", self.node.port, timeout=30)
        self.addCleanup(client.quit)
        self.assertTrue(client.post([b"From: Mallory <2:5020/1>", b"Newsgroups: RU.FIDONET",
                                     b"Subject: spoof", b"", b"text"]).startswith("240"))
        result = crashmail_node.toss(self.node.crashmail)
        self.assertEqual(result.counters.get("Imported messages"), 1, result.log)
        _, _, _, last, _ = client.group("RU.FIDONET")
        _, info = client.article(last)
        text = b"\n".join(info.lines).decode("latin-1")
        print(text)
        self.assertIn("Subject: spoof", text)
        self.assertIn("(2:5020/9999)", text)
        self.assertNotIn("Origin: Marlgate news node (2:5020/1)", text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
