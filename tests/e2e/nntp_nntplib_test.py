"""The news gateway read by Python's nntplib: the real marlgate over JAM echoes tossed
by crashmail and a Squish echo (tests/e2e/news_node.py builds the node).

Anonymous readers get groups A (RU.FIDONET, read and post) and B (EN.FIDONET, read
only); SQ.ARCHIVE (C) needs a login. Texts are stored in CP866; the anonymous reader
gets KOI8-R, the user "Ivan Petrov" (code page ANSI) CP1251.
"""

import datetime
import email.header
import os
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
from e2e_support import start_host, stop_host  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
MARLGATE = os.path.join(BUILD, "bin", "marlgate")


def koi(text):
    return text.encode("koi8-r")


def decoded_word(value, label="koi8-r"):
    """The bytes of a header value with its RFC 2047 words opened; every word must
    name `label`, the character set of the session's bytes."""
    raw = value.encode("utf-8", "surrogateescape") if isinstance(value, str) else value
    parts = email.header.decode_header(raw.decode("ascii", "surrogateescape"))
    out = b""
    for chunk, charset in parts:
        if charset is not None and charset != label:
            raise AssertionError("encoded word labelled %s, expected %s" % (charset, label))
        out += chunk if isinstance(chunk, bytes) else chunk.encode("ascii", "surrogateescape")
    return out


class NewsGateway(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="mg_nntp_")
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

    def test_list_and_descriptions(self):
        s = self.connect()
        _, groups = s.list()
        self.assertEqual([(g.group, g.first, g.last, g.flag) for g in groups],
                         [("EN.FIDONET", "1", "10", "n"), ("RU.FIDONET", "1", "12", "y")])
        _, groups = s.list("RU.*")
        self.assertEqual([g.group for g in groups], ["RU.FIDONET"])
        _, desc = s.descriptions("*")
        self.assertEqual(desc["EN.FIDONET"], "English echo")
        # Descriptions go out in KOI8-R, whoever asks.
        self.assertEqual(desc["RU.FIDONET"].encode("utf-8", "surrogateescape"), koi("Русская эха"))
        self.assertIn("SQ.ARCHIVE", desc)
        self.assertNotIn("PASS.THROUGH", desc)

    def test_forbidden_group(self):
        s = self.connect()
        with self.assertRaises(nntplib.NNTPTemporaryError) as e:
            s.group("SQ.ARCHIVE")
        self.assertTrue(e.exception.response.startswith("411"))

    def test_xover_whole_group(self):
        s = self.connect()
        _, count, first, last, name = s.group("RU.FIDONET")
        self.assertEqual((count, first, last), (12, 1, 12))
        _, overviews = s.over((first, None))
        self.assertEqual([n for n, _ in overviews], list(range(1, 13)))
        msgs = self.node.messages["RU.FIDONET"]
        for (n, ov), m in zip(overviews, msgs):
            self.assertEqual(decoded_word(ov["subject"]), koi(m.subj), n)
            self.assertEqual(ov["message-id"], "<7a10%04x@p0.f1.n5020.z2.fidonet.org>"
                             % n)
        # crashmail keeps a reply's REPLY only as the JAM REPLYID subfield; the
        # JAM reader gives it back, so the reply threads under the message before it.
        self.assertEqual(overviews[2][1]["references"], overviews[1][1]["message-id"])
        _, over_all = s.over((1, 2000000000))
        self.assertEqual(len(over_all), 12)

    def test_article_by_number_and_message_id(self):
        s = self.connect()
        s.group("EN.FIDONET")
        _, info = s.article(3)
        self.assertEqual(info.number, 3)
        text = b"\n".join(info.lines)
        body = text.split(b"\n\n", 1)[1].split(b"\n")
        # The line "." and the dotted lines arrive as stored.
        self.assertEqual(body[:5], [b"A line with a single dot follows:", b".", b".leading dot", b"..two dots", b"end"])
        self.assertEqual(body[-1], b"")
        _, by_id = s.article(info.message_id)
        self.assertEqual(by_id.lines, info.lines)
        _, head = s.head(7)
        headers = dict(l.split(b": ", 1) for l in head.lines if b": " in l)
        self.assertEqual(headers[b"From"], b'"Mary Jones" <mary@example.com>')
        self.assertEqual(headers[b"X-Mailer"], b"Demo Mailer 1.0")
        self.assertEqual(headers[b"Newsgroups"], b"EN.FIDONET")
        _, body7 = s.body(7)
        self.assertEqual(body7.lines[2], b"This is message 7 of the English demo echo.")
        self.assertEqual(s.stat(7)[1:], (7, "<6e000007@p0.f1.n5020.z2.fidonet.org>"))

    def test_message_without_msgid(self):
        s = self.connect()
        s.group("EN.FIDONET")
        _, n, mid = s.stat(5)
        self.assertEqual(mid, "<area.EN.FIDONET.5@fidonet.org>")
        _, ov = s.over((5, 5))
        self.assertEqual(ov[0][1]["message-id"], mid)
        _, info = s.article(mid)
        self.assertEqual(info.number, 5)

    def test_next_last_listgroup(self):
        s = self.connect()
        s.group("EN.FIDONET")
        s.stat(1)
        self.assertEqual(s.next()[1], 2)
        self.assertEqual(s.next()[1], 3)
        self.assertEqual(s.last()[1], 2)
        s.stat(10)
        with self.assertRaises(nntplib.NNTPTemporaryError) as e:
            s.next()
        self.assertTrue(e.exception.response.startswith("421"))
        resp, lines = s._longcmdstring("LISTGROUP RU.FIDONET")
        self.assertTrue(resp.startswith("211 12 1 12 RU.FIDONET"), resp)
        self.assertEqual(lines, [str(n) for n in range(1, 13)])

    def test_newnews(self):
        s = self.connect()
        # crashmail stamps arrival with the toss time.
        _, ids = s.newnews("RU.FIDONET", datetime.datetime.now() - datetime.timedelta(hours=1))
        self.assertEqual(len(ids), 12)
        self.assertEqual(ids[0], "<7a10000c@p0.f1.n5020.z2.fidonet.org>")  # newest first
        _, ids = s.newnews("RU.FIDONET", datetime.datetime.now() + datetime.timedelta(days=1))
        self.assertEqual(ids, [])
        with self.assertRaises(nntplib.NNTPPermanentError) as e:
            s._shortcmd("NEWNEWS * 261399 000000")
        self.assertTrue(e.exception.response.startswith("501"))
        self.assertTrue(s.date()[0].startswith("111"))

    def test_login_rights_and_charsets(self):
        anon = self.connect()
        anon.group("RU.FIDONET")
        _, anon_body = anon.body(1)
        msg = self.node.messages["RU.FIDONET"][0]
        self.assertEqual(anon_body.lines[0], koi(msg.body[0]))

        s = self.connect("Ivan Petrov", "secret")
        _, groups = s.list()
        self.assertEqual([(g.group, g.flag) for g in groups],
                         [("EN.FIDONET", "y"), ("RU.FIDONET", "y"), ("SQ.ARCHIVE", "y")])
        s.group("RU.FIDONET")
        _, body = s.body(1)
        self.assertEqual(body.lines[0], msg.body[0].encode("cp1251"))
        _, head = s.head(1)
        subject = [l for l in head.lines if l.startswith(b"Subject: ")][0][9:]
        self.assertEqual(decoded_word(subject, "windows-1251"), msg.subj.encode("cp1251"))

        with self.assertRaises(nntplib.NNTPError) as e:
            self.connect("Ivan Petrov", "wrong")
        self.assertIn("481", str(e.exception))

    def test_squish_echo(self):
        s = self.connect("reader", "reader")
        with self.assertRaises(nntplib.NNTPTemporaryError):
            s.group("SQ.ARCHIVE")  # reader has groups A and B only
        s = self.connect("Ivan Petrov", "secret")
        _, count, first, last, _ = s.group("SQ.ARCHIVE")
        self.assertEqual((count, first, last), (6, 1, 6))
        _, ov = s.over((1, None))
        self.assertEqual(len(ov), 6)
        self.assertEqual(ov[1][1]["references"], ov[0][1]["message-id"])
        _, head = s.head(2)
        self.assertIn(b"X-FTN-Seen-By: 5020/1 9999", head.lines)
        self.assertIn(b"X-FTN-Path: 5020/1", head.lines)
        self.assertIn(b"Lines: 2", head.lines)


if __name__ == "__main__":
    unittest.main(verbosity=2)
