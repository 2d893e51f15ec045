"""Today's clients read and post Cyrillic through the news gateway: every article, in
every session charset, parses with Python's email package without a defect and says
what its bytes are; a UTF-8 follow-up posted as MIME is tossed by crashmail into the
base in CP866 with its CHRS kludge and reads back right.

The node (tests/e2e/news_node.py) holds CP866 echoes tossed by crashmail, a Squish
echo, and RU.MIXED, whose messages name their own charsets (CHRS CP866, UTF-8 and
KOI8-R) and zones (TZUTC). Sessions without a login are UTF-8 (DefaultCodePage).
"""

import datetime
import email
import email.policy
import email.utils
import glob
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
import crashmail_node  # noqa: E402
import news_node  # noqa: E402
from e2e_support import free_port, wait_port  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
MARLGATE = os.path.join(BUILD, "bin", "marlgate")

MIXED = [
    news_node.Msg("Пётр Сидоров", "All", "Погода", ["Сегодня в Москве снег."],
                  msgid="2:5020/1 7b000001", kludges=["CHRS: CP866 2", "TZUTC: 0300"],
                  date=datetime.datetime(2026, 12, 4, 12, 3, 0)),
    news_node.Msg("Ольга Смирнова".encode("utf-8"), "All", "Ёлка и ёж".encode("utf-8"),
                  ["Юникод: «ёлка» — ёж.".encode("utf-8")], msgid="2:5020/1 7b000002",
                  kludges=["CHRS: UTF-8 4", "TZUTC: -0500"], date=datetime.datetime(2026, 12, 5, 8, 30, 0)),
    news_node.Msg("Иван Петров".encode("koi8-r"), "All", "Кои-8".encode("koi8-r"),
                  ["Текст в KOI8-R.".encode("koi8-r")], msgid="2:5020/1 7b000003",
                  kludges=["CHRS: KOI8-R 2"], date=datetime.datetime(2026, 12, 6, 9, 0, 0)),
]


def text_of(value, charset):
    return value.decode(charset) if isinstance(value, bytes) else value


class NewsMime(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="mg_mime_")
        jam = {"RU.FIDONET": news_node.russian_echo(), "RU.MIXED": MIXED}
        cls.node = news_node.make_news_node(os.path.join(cls.dir.name, "node"), BUILD, jam=jam)
        cls.node.port = free_port()
        news_node.write_settings(cls.node, "DefaultGroups *\nDefaultCodePage UTF-8\n")
        # Posted packets come from the uplink, as crashmail's security wants.
        with open(cls.node.cfg, encoding="cp866") as f:
            cfg = f.read().replace(f"PktOrigAddress {news_node.NODE}", f"PktOrigAddress {news_node.UPLINK}")
        with open(cls.node.cfg, "w", encoding="cp866") as f:
            f.write(cfg)
        cls.proc = subprocess.Popen([MARLGATE, "--config", cls.node.cfg, "--start", "MgsNNTP"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if not wait_port(cls.node.port, cls.proc):
            cls.proc.terminate()
            raise RuntimeError("marlgate did not serve NNTP")

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait(timeout=20)
        cls.proc.stderr.close()
        cls.dir.cleanup()

    def client(self, login=None):
        c = nntplib.NNTP("127.0.0.1", self.node.port, usenetrc=False, timeout=30)
        if login:
            c.login(*login, usenetrc=False)
        return c

    def articles(self, c, group):
        _, _, first, last, _ = c.group(group)
        for n in range(first, last + 1):
            _, info = c.article(n)
            raw = b"\r\n".join(info.lines) + b"\r\n"
            yield n, raw, email.message_from_bytes(raw, policy=email.policy.default)

    def assert_no_defects(self, msg, what):
        self.assertEqual(msg.defects, [], what)
        for name, value in msg.items():
            self.assertEqual(list(getattr(value, "defects", [])), [], f"{what}: {name}: {value!r}")
            self.assertNotIn(" ", name, what)

    def test_every_article_parses_in_every_session_charset(self):
        sessions = [("UTF-8 by DefaultCodePage", None, "utf-8"),
                    ("ANSI user", ("Ivan Petrov", "secret"), "windows-1251"),
                    ("KOI8-R user", ("reader", "reader"), "koi8-r")]
        for label, login, charset in sessions:
            c = self.client(login)
            try:
                for group in ["RU.FIDONET", "RU.MIXED", "EN.FIDONET", "SQ.ARCHIVE"]:
                    try:
                        arts = list(self.articles(c, group))
                    except nntplib.NNTPTemporaryError:
                        continue  # a group this login may not read
                    self.assertTrue(arts, f"{label}: {group} has articles")
                    _, overview = c.over((arts[0][0], arts[-1][0]))
                    by_number = dict(overview)
                    for n, raw, msg in arts:
                        what = f"{label} {group} {n}"
                        self.assert_no_defects(msg, what)
                        self.assertEqual(msg.get_content_type(), "text/plain", what)
                        self.assertEqual(msg.get_content_charset(), charset, what)
                        msg.get_content()  # decodes in the labelled charset
                        self.assertIsNotNone(email.utils.parsedate_to_datetime(str(msg["Date"])), what)
                        ov = by_number[n]
                        self.assertEqual(int(ov[":bytes"]), len(raw), what)
                        self.assertEqual(email.utils.parseaddr(ov["from"])[1],
                                         email.utils.parseaddr(str(msg["From"]))[1], what)
                        self.assertEqual(ov["date"], str(msg["Date"]), what)
            finally:
                c.quit()

    def test_stored_charsets_and_zones_read_right(self):
        for login, charset in [(None, "utf-8"), (("Ivan Petrov", "secret"), "windows-1251"),
                               (("reader", "reader"), "koi8-r")]:
            c = self.client(login)
            try:
                arts = list(self.articles(c, "RU.MIXED"))
            finally:
                c.quit()
            self.assertEqual(len(arts), len(MIXED))
            stored = ["cp866", "utf-8", "koi8-r"]
            zones = ["+0300", "-0500", None]
            for (n, raw, msg), m, own, zone in zip(arts, MIXED, stored, zones):
                what = f"{charset} {n}"
                self.assertEqual(str(msg["Subject"]), text_of(m.subj, own), what)
                self.assertEqual(msg["From"].addresses[0].display_name, text_of(m.frm, own), what)
                body = text_of(m.body[0], own)
                if charset == "koi8-r":  # what KOI8-R lacks comes as its look-alike
                    body = body.replace("«", "<<").replace("»", ">>").replace("—", "--")
                self.assertEqual(msg.get_content().splitlines()[0], body, what)
                if zone:
                    self.assertTrue(str(msg["Date"]).endswith(zone), f"{what}: {msg['Date']}")
                self.assertRegex(str(msg["From"].addresses[0].addr_spec), r"^[A-Za-z_]+@", what)

    def test_utf8_followup_reaches_the_base_in_cp866_and_reads_back(self):
        c = self.client()
        try:
            _, _, first, _, _ = c.group("RU.FIDONET")
            _, info = c.article(first)
            original = email.message_from_bytes(b"\r\n".join(info.lines) + b"\r\n", policy=email.policy.default)
            reply = email.message.EmailMessage()
            reply["From"] = "Пётр Иванов <petr@example.com>"
            reply["Newsgroups"] = "RU.FIDONET"
            subject = "Re: " + str(original["Subject"]) + " и снова о погоде: очень длинная тема письма, длиннее поля"
            reply["Subject"] = subject
            reply["References"] = str(original["Message-ID"])
            reply.set_content("Привет всем!\nЭто ответ в UTF-8: съешь ещё булок.\n", charset="utf-8",
                              cte="quoted-printable")
            before = set(glob.glob(os.path.join(self.node.crashmail.inbound, "*.pkt")))
            c.post(reply.as_bytes(policy=email.policy.SMTP))
        finally:
            c.quit()
        self.assertTrue(set(glob.glob(os.path.join(self.node.crashmail.inbound, "*.pkt"))) - before)
        tossed = crashmail_node.toss(self.node.crashmail)
        self.assertEqual(tossed.counters.get("Imported messages"), 1, tossed.output + tossed.log)

        with open(self.node.jam["RU.FIDONET"] + ".jdt", "rb") as f:
            texts = f.read()
        self.assertIn("Это ответ в UTF-8: съешь ещё булок.".encode("cp866"), texts)
        with open(self.node.jam["RU.FIDONET"] + ".jhr", "rb") as f:
            self.assertIn(b"CHRS: CP866 2", f.read())

        c = self.client()
        try:
            _, _, _, last, _ = c.group("RU.FIDONET")
            _, info = c.article(last)
        finally:
            c.quit()
        raw = b"\r\n".join(info.lines) + b"\r\n"
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        self.assert_no_defects(msg, "the follow-up")
        self.assertEqual(msg.get_content().splitlines()[:2],
                         ["Привет всем!", "Это ответ в UTF-8: съешь ещё булок."])
        self.assertEqual(msg["From"].addresses[0].display_name, "Пётр Иванов")
        # Cut to the 71 bytes of the FTN subject after decoding, in CP866 one byte a
        # letter; "Н" (0x8D, a soft CR to FTN software) is stored as the Latin H.
        self.assertEqual(str(msg["Subject"]), subject[:71].replace("Н", "H"))
        self.assertEqual(len(msg.get_all("Subject")), 1)
        self.assertEqual(len(msg.get_all("Content-Type")), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
