"""Reader commands of current newsreaders against the real marlgate, with Python's
nntplib: CAPABILITIES, OVER and HDR/XHDR, LIST HEADERS and keywords, LISTGROUP ranges,
articles by Message-ID in any readable group, and the AUTHINFO and POST codes.

The node is tests/e2e/news_node.py's: RU.FIDONET (group A) and EN.FIDONET (B, read
only) for anonymous readers, SQ.ARCHIVE (C) for "Ivan Petrov" only.
"""

import os
import subprocess
import sys
import tempfile
import unittest
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import nntplib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import news_node  # noqa: E402
from e2e_support import start_host, stop_host  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
MARLGATE = os.path.join(BUILD, "bin", "marlgate")


def mid(serial):
    return f"<{serial}@p0.f1.n5020.z2.fidonet.org>"


class ReaderCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="mg_reader_")
        cls.node = news_node.make_news_node(os.path.join(cls.dir.name, "node"), BUILD)
        cls.proc, cls.port = start_host(MARLGATE, cls.node.cfg, "MgsNNTP",
                                        stderr=subprocess.PIPE, text=True)

    @classmethod
    def tearDownClass(cls):
        stop_host(cls.proc)
        cls.proc.stderr.close()
        cls.dir.cleanup()

    def connect(self, user=None, password=None):
        s = nntplib.NNTP("127.0.0.1", self.port, readermode=False, timeout=10)
        self.addCleanup(s.quit)
        if user:
            s.login(user, password, usenetrc=False)
        return s

    def test_capabilities_follow_the_login(self):
        s = self.connect()
        caps = s.getcapabilities()
        self.assertEqual(caps["VERSION"], ["2"])
        for word in ("READER", "POST", "HDR", "NEWNEWS"):
            self.assertIn(word, caps)
        self.assertEqual(caps["OVER"], ["MSGID"])
        self.assertEqual(caps["LIST"], ["ACTIVE", "NEWSGROUPS", "OVERVIEW.FMT", "HEADERS"])
        self.assertEqual(caps["AUTHINFO"], ["USER"])
        self.assertNotIn("STARTTLS", caps)
        # nntplib asks again after its login: AUTHINFO is no longer offered.
        s2 = self.connect("reader", "reader")
        self.assertNotIn("AUTHINFO", s2.getcapabilities())
        with self.assertRaises(nntplib.NNTPPermanentError) as e:
            s2._shortcmd("AUTHINFO USER reader")
        self.assertTrue(str(e.exception).startswith("502"), e.exception)

    def test_over_matches_xover(self):
        s = self.connect()
        s.group("RU.FIDONET")
        # nntplib sends OVER when CAPABILITIES offers it, XOVER otherwise.
        self.assertTrue(s._caps and "OVER" in s._caps)
        _, over = s.over((3, 7))
        _, xover = s.xover(3, 7)
        self.assertEqual([n for n, _ in over], [3, 4, 5, 6, 7])
        self.assertEqual(over, xover)
        self.assertEqual(over[0][1]["message-id"], mid("7a100003"))
        self.assertEqual(over[0][1]["references"], mid("7a100002"))
        # By Message-ID, in another group: number 0, the same record as there.
        _, by_id = s.over(mid("6e000004"))
        self.assertEqual(len(by_id), 1)
        self.assertEqual(by_id[0][0], 0)
        self.assertEqual(by_id[0][1]["subject"], "Topic 4: FidoNet over NNTP")
        with self.assertRaises(nntplib.NNTPTemporaryError) as e:
            s.over((50, 60))
        self.assertTrue(str(e.exception).startswith("423"), e.exception)

    def test_hdr_and_xhdr(self):
        s = self.connect()
        s.group("EN.FIDONET")
        _, lines = s.xhdr("subject", "2-4")
        self.assertEqual(lines, [("2", "Topic 2: FidoNet over NNTP"), ("3", "Topic 3: FidoNet over NNTP"),
                                 ("4", "Topic 4: FidoNet over NNTP")])
        _, lines = s.xhdr("Message-ID", mid("7a100002"))
        self.assertEqual(lines, [("0", mid("7a100002"))])
        # A header outside the overview: the Internet gate's kept X-Mailer.
        resp, lines = s._longcmdstring("HDR X-Mailer 6-8")
        self.assertTrue(resp.startswith("225"), resp)
        self.assertEqual(lines, ["6 ", "7 Demo Mailer 1.0", "8 "])
        resp, lines = s._longcmdstring("HDR :lines 1")
        self.assertTrue(resp.startswith("225"), resp)
        self.assertRegex(lines[0], r"^1 \d+$")

    def test_lists(self):
        s = self.connect()
        resp, lines = s._longcmdstring("LIST HEADERS")
        self.assertTrue(resp.startswith("215"), resp)
        self.assertEqual(lines, [":", ":bytes", ":lines"])
        for command, code in (("LIST ACTIVE.TIMES", "503"), ("LIST DISTRIB.PATS", "503"), ("LIST FOO", "501")):
            with self.assertRaises(nntplib.NNTPError) as e:
                s._longcmdstring(command)
            self.assertTrue(str(e.exception).startswith(code), f"{command}: {e.exception}")
        resp, lines = s._longcmdstring("LISTGROUP RU.FIDONET 3-5")
        self.assertTrue(resp.startswith("211 12 1 12 RU.FIDONET"), resp)
        self.assertEqual(lines, ["3", "4", "5"])
        # LISTGROUP selected the group and made its first article current.
        self.assertEqual(s.stat()[1:], (1, mid("7a100001")))

    def test_article_by_message_id_in_any_readable_group(self):
        s = self.connect()
        # No group yet: the reply's number is 0.
        _, info = s.article(mid("6e000002"))
        self.assertEqual((info.number, info.message_id), (0, mid("6e000002")))
        self.assertIn(b"Newsgroups: EN.FIDONET", info.lines)
        s.group("RU.FIDONET")
        self.assertEqual(s.stat()[1:], (1, mid("7a100001")))  # GROUP made it current
        self.assertEqual(s.next()[1:], (2, mid("7a100002")))
        # Follow a References header into the other group and back.
        _, head = s.head(mid("6e000007"))
        self.assertEqual(head.number, 0)
        self.assertIn(b"Newsgroups: EN.FIDONET", head.lines)
        _, head = s.head(mid("7a100009"))
        self.assertEqual(head.number, 9)
        refs = [l for l in head.lines if l.startswith(b"References: ")]
        self.assertEqual(refs, [b"References: " + mid("7a100008").encode()])
        # The current article did not move.
        self.assertEqual(s.stat()[1:], (2, mid("7a100002")))
        # SQ.ARCHIVE is not this session's.
        with self.assertRaises(nntplib.NNTPTemporaryError) as e:
            s.stat(mid("5f000003"))
        self.assertTrue(str(e.exception).startswith("430"), e.exception)
        s2 = self.connect("Ivan Petrov", "secret")
        self.assertEqual(s2.stat(mid("5f000003"))[1:], (0, mid("5f000003")))

    def test_authinfo_codes(self):
        with self.assertRaises(nntplib.NNTPError) as e:
            self.connect("Ivan Petrov", "wrong")
        self.assertTrue(str(e.exception).startswith("481"), e.exception)
        s = self.connect()
        with self.assertRaises(nntplib.NNTPError) as e:
            s._shortcmd("AUTHINFO PASS secret")
        self.assertTrue(str(e.exception).startswith("482"), e.exception)

    def test_post_refusals(self):
        s = self.connect()
        cases = [
            ("a group a login may open", b"Newsgroups: SQ.ARCHIVE\r\nSubject: x\r\n\r\nbody\r\n", "480"),
            ("no blank line", b"Newsgroups: RU.FIDONET\r\nSubject: x\r\n", "441 Posting Failed. No blank line"),
            ("no Newsgroups", b"Subject: x\r\n\r\nbody\r\n", "441 Posting Failed. No Newsgroups header"),
        ]
        for label, data, want in cases:
            with self.assertRaises(nntplib.NNTPError, msg=label) as e:
                s.post(data)
            self.assertTrue(str(e.exception).startswith(want), f"{label}: {e.exception}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
