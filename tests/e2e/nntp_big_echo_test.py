"""Big echoes read with nntplib: a long first overview listing, which the server
renders from both ends at once, gives exactly the records that short listings
(each rendered by the session alone) give, for a JAM echo tossed by crashmail and
a Squish echo; so do listings that end or start inside a block of the overview
cache, and a client hanging up in the middle of one leaves the server serving.
"""

import nntplib
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import news_node  # noqa: E402
from e2e_support import free_port, serving, wait_until  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
MARLGATE = os.path.join(BUILD, "bin", "marlgate")
COUNT = 9000
GROUPS = ("FIDO.BIG", "FIDO.BIGSQ")


class BigEchoes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="mg_big_")
        cls.node = news_node.big_node(os.path.join(cls.work.name, "node"), BUILD, COUNT, port=free_port())
        # Bases written a moment ago are not cached; a node's bases are still between tosses.
        time.sleep(3)
        cls.reference = {}
        with cls.server():
            for group in GROUPS:
                with nntplib.NNTP("127.0.0.1", cls.node.port) as news:
                    news.group(group)
                    # Short listings: each is the session's own work.
                    records = []
                    for first in range(1, COUNT + 1, 1000):
                        records += news.over((first, first + 999))[1]
                    cls.reference[group] = records

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    @classmethod
    def server(cls):
        class Running:
            def __enter__(self):
                self.proc = subprocess.Popen([MARLGATE, "--config", cls.node.cfg, "--start", "MgsNNTP"],
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if not wait_until(lambda: serving(cls.node.port)):
                    self.proc.kill()
                    raise RuntimeError("marlgate did not serve NNTP")
                return self

            def __exit__(self, *exc):
                self.proc.terminate()
                self.proc.wait(20)

        return Running()

    def assertSameRecords(self, got, want, what=""):
        """The first record that differs, not a diff of thousands."""
        for g, w in zip(got, want):
            if g != w:
                self.fail(f"{what}: {g!r} != {w!r}")
        self.assertEqual(len(got), len(want), what)

    def test_reference_is_whole(self):
        for group in GROUPS:
            records = self.reference[group]
            self.assertEqual([n for n, _ in records], list(range(1, COUNT + 1)), group)
            number, fields = records[COUNT // 2]
            self.assertIn(f"subject {number}", fields["subject"])

    def test_first_full_listing_matches_short_ones(self):
        for group in GROUPS:
            with self.server(), nntplib.NNTP("127.0.0.1", self.node.port) as news:
                news.group(group)
                first = news.over((1, None))[1]
                again = news.over((1, None))[1]
            self.assertSameRecords(first, self.reference[group], group)
            self.assertSameRecords(again, self.reference[group], group)

    def test_listings_cut_inside_a_block(self):
        cases = [  # (first listing, second listing), both on a fresh server
            ((1, 6001), (1, None)),
            ((2500, None), (1, None)),
            ((4097, 8999), (4000, None)),
        ]
        for group in GROUPS:
            reference = self.reference[group]
            for ranges in cases:
                with self.subTest(group=group, ranges=ranges), self.server(), \
                        nntplib.NNTP("127.0.0.1", self.node.port) as news:
                    news.group(group)
                    for low, high in ranges:
                        got = news.over((low, high))[1]
                        want = [r for r in reference if r[0] >= low and (high is None or r[0] <= high)]
                        self.assertSameRecords(got, want, f"{low}-{high}")

    def test_hang_up_in_the_middle_of_a_listing(self):
        with self.server() as running:
            for _ in range(3):
                sock = socket.create_connection(("127.0.0.1", self.node.port), 10)
                sock.recv(512)
                sock.sendall(b"GROUP FIDO.BIG\r\nXOVER 1-\r\n")
                received = 0
                while received < 200_000:
                    chunk = sock.recv(65536)
                    if not chunk:
                        break
                    received += len(chunk)
                sock.close()
            with nntplib.NNTP("127.0.0.1", self.node.port) as news:
                news.group("FIDO.BIG")
                self.assertSameRecords(news.over((1, None))[1], self.reference["FIDO.BIG"])
            self.assertIsNone(running.proc.poll())


if __name__ == "__main__":
    unittest.main()
