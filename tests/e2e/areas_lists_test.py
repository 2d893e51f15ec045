"""The tossers' own area lists as the gateway's areas file, end to end: a node whose
gateway reads only crashmail's prefs, and one whose gateway reads a fidoconfig that
includes a second file. crashmail tosses the echomail (JAM echoes and a *.MSG echo),
nntplib lists the groups with their descriptions and group rights and reads the
articles; an article posted through the gateway comes back after crashmail tosses it;
mgutil check-config names the format and what it read.

The node is tests/e2e/news_node.py's test profile: anonymous readers get groups A
(read and post) and B (read only); "Ivan Petrov" also C, the *.MSG echo's group.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import nntplib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crashmail_node  # noqa: E402
import news_node  # noqa: E402
from e2e_support import start_host, stop_host  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
MARLGATE = os.path.join(BUILD, "bin", "marlgate")
MGUTIL = os.path.join(BUILD, "bin", "mgutil")


class AreasFileNode:
    """Starts the gateway on a node whose areas file is the tosser's own."""
    AREAS = ""
    FORMAT_TITLE = ""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix=f"mg_{cls.AREAS}_")
        cls.node = news_node.make_news_node(os.path.join(cls.dir.name, "node"), BUILD, areas=cls.AREAS)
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

    def test_groups_with_descriptions_and_rights(self):
        s = self.connect()
        _, groups = s.list()
        self.assertEqual(sorted(g.group for g in groups), ["EN.FIDONET", "RU.FIDONET"])
        self.assertEqual({g.group: g.flag for g in groups}, {"RU.FIDONET": "y", "EN.FIDONET": "n"})
        # Descriptions go out in KOI8-R, whoever asks.
        _, desc = s.descriptions("*")
        got = {tag: text.encode("utf-8", "surrogateescape") for tag, text in desc.items()}
        self.assertEqual({tag: got.get(tag) for tag in ("EN.FIDONET", "RU.FIDONET", "SQ.ARCHIVE")},
                         {"EN.FIDONET": b"English echo", "RU.FIDONET": "Русская эха".encode("koi8-r"),
                          "SQ.ARCHIVE": "Архив (*.MSG)".encode("koi8-r")})
        self.assertNotIn("PASS.THROUGH", got)

    def test_articles_read_from_jam_and_msg_echoes(self):
        s = self.connect("Ivan Petrov", "secret")
        for tag, base_kind in (("RU.FIDONET", "JAM"), ("SQ.ARCHIVE", "MSG")):
            msgs = self.node.messages[tag]
            _, count, first, last, _ = s.group(tag)
            self.assertEqual((count, first, last), (len(msgs), 1, len(msgs)), base_kind)
            _, art = s.article(2)
            lines = [line.decode("cp1251") for line in art.lines]
            subject = next(line for line in lines if line.startswith("Subject: "))
            self.assertEqual(nntplib.decode_header(subject[len("Subject: "):]), msgs[1].subj, base_kind)
            self.assertIn(msgs[1].body[0], lines, base_kind)

    def test_posted_article_comes_back_after_the_toss(self):
        s = self.connect("Ivan Petrov", "secret")
        before = s.group("EN.FIDONET")[1]
        s.post(b"Newsgroups: EN.FIDONET\r\nFrom: ivan@example.com\r\nSubject: Through the areas file\r\n"
               b"\r\nPosted to an area the tosser's own list names.\r\n")
        result = crashmail_node.toss(self.node.crashmail)
        self.assertEqual(result.counters.get("Imported messages"), 1, result.log)
        s2 = self.connect()
        _, count, _, last, _ = s2.group("EN.FIDONET")
        self.assertEqual(count, before + 1)
        _, art = s2.article(last)
        self.assertIn(b"Subject: Through the areas file", art.lines)

    def test_check_config_names_the_format_and_the_areas(self):
        r = subprocess.run([MGUTIL, "check-config", self.node.cfg], capture_output=True, text=True,
                           encoding="latin-1")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        out = r.stdout
        self.assertIn(f"Areas file: {self.node.areas_cfg} ({self.FORMAT_TITLE}, from AreasCfg)\n", out)
        self.assertIn(f"  {self.ECHO_AREAS} echo, 1 net, 0 local area(s)\n", out)
        self.assertRegex(out, r"echo  SQ.ARCHIVE +path=\"[^\"]+\" type=MSG group=C passthrough=no "
                              r"description=\"" + re.escape("Архив (*.MSG)".encode("cp866").decode("latin-1")))
        self.assertRegex(out, r"echo  PASS.THROUGH +path=\"\" type=\S+ group=- passthrough=yes")
        # crashmail makes the bad area's base with its first bad message.
        for tag in ("RU.FIDONET", "EN.FIDONET", "SQ.ARCHIVE"):
            self.assertNotIn(f"area {tag}: its base", out)
        self.assertIn("does not exist yet", out)


class CrashmailPrefsNode(AreasFileNode, unittest.TestCase):
    AREAS = "crashmail"
    FORMAT_TITLE = "crashmail prefs"
    ECHO_AREAS = 5  # crashmail's DUPES area is an echo area of its own

    def test_check_config_warns_about_templates_and_missing_bases(self):
        prefs = self.node.crashmail.prefs
        extra = os.path.join(self.dir.name, "extra.prefs")
        with open(prefs, encoding="cp866") as f:
            text = f.read()
        aka = self.node.crashmail.aka
        with open(extra, "w", encoding="cp866") as f:
            f.write(text + f'AREA "DEFAULT_A" {aka}.0 JAM "/nowhere/%a"\n'
                    f'AREA "NEW.ECHO" {aka}.0 JAM "{self.dir.name}/new_echo"\n'
                    f'AREA "SQ.ECHO" {aka}.0 SQUISH "/sq"\n')
        cfg = os.path.join(self.dir.name, "extra.cfg")
        with open(cfg, "w") as f:
            f.write(f"AreasCfg {extra}\nAreasFormat crashmail\n")
        out = subprocess.run([MGUTIL, "check-config", cfg], capture_output=True, text=True,
                             encoding="latin-1").stdout
        lines = len(text.splitlines())
        self.assertIn(f"({self.FORMAT_TITLE}, from AreasCfg and AreasFormat)", out)
        self.assertIn(f"  Warning: area NEW.ECHO: its base {self.dir.name}/new_echo.jhr does not exist yet\n", out)
        self.assertIn(f"    {extra}:{lines + 1}: AREA \"DEFAULT_A\" {aka}.0 JAM \"/nowhere/%a\" "
                      "(template for new areas, not an area)\n", out)
        self.assertIn(f"    {extra}:{lines + 3}: AREA \"SQ.ECHO\" {aka}.0 SQUISH \"/sq\" "
                      "(unknown message base format 'SQUISH')\n", out)


class FidoconfigNode(AreasFileNode, unittest.TestCase):
    AREAS = "fidoconfig"
    FORMAT_TITLE = "fidoconfig"
    ECHO_AREAS = 4


if __name__ == "__main__":
    unittest.main()
