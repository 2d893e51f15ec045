"""What a person sees in the newsreaders tin and slrn, run in tmux in a UTF-8 terminal
and in a KOI8-R one (a locale made with localedef, the terminal's bytes translated by
luit): a Cyrillic article body reads right, and a Cyrillic follow-up written in the
terminal's charset goes out as MIME, is tossed by crashmail into the JAM base in CP866
with its CHRS kludge, and reads right again in the same client.

The node is the demo's (tests/e2e/news_node.py, profile demo: clients without a login
are served UTF-8). The "editor" of each client appends one line to the follow-up.
"""

import nntplib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crashmail_node  # noqa: E402
import news_node  # noqa: E402
from e2e_support import free_port, wait_port  # noqa: E402
from terminal import Terminal  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
MARLGATE = os.path.join(BUILD, "bin", "marlgate")
BODY_LINE = "Сообщение номер 1 в эхе по-русски."
GROUP = "RU.FIDONET"


class Newsreaders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="mg_readers_")
        cls.node = news_node.make_news_node(os.path.join(cls.dir.name, "node"), BUILD,
                                            port=free_port(), profile="demo")
        # Posted packets come from the uplink, as crashmail's security wants.
        with open(cls.node.cfg, encoding="cp866") as f:
            cfg = f.read().replace(f"PktOrigAddress {news_node.NODE}", f"PktOrigAddress {news_node.UPLINK}")
        with open(cls.node.cfg, "w", encoding="cp866") as f:
            f.write(cfg)
        cls.editor = os.path.join(cls.dir.name, "editor.sh")
        cls.locales = os.path.join(cls.dir.name, "locales")
        os.makedirs(cls.locales)
        subprocess.run(["localedef", "-i", "ru_RU", "-f", "KOI8-R", os.path.join(cls.locales, "ru_RU.KOI8-R")],
                       check=True, capture_output=True)
        cls.proc = subprocess.Popen([MARLGATE, "--config", cls.node.cfg, "--start", "MgsNNTP"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if not wait_port(cls.node.port, cls.proc):
            cls.proc.terminate()
            raise RuntimeError("marlgate did not serve NNTP")
        cls.count = len(cls.node.messages[GROUP])

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait(timeout=20)
        cls.proc.stderr.close()
        cls.dir.cleanup()

    def home(self, client, read_up_to, charset):
        home = tempfile.mkdtemp(prefix=client, dir=self.dir.name)
        marks = f" 1-{read_up_to}" if read_up_to else ""
        if client == "tin":
            os.makedirs(os.path.join(home, ".tin"))
            with open(os.path.join(home, ".newsrc"), "w") as f:
                f.write(f"{GROUP}:{marks}\n")
            with open(os.path.join(home, ".tin", "tinrc"), "w") as f:
                f.write("# tin configuration file\nmail_address=Petr Ivanov <petr@example.com>\n"
                        f"mm_network_charset={charset}\n")
        else:
            with open(os.path.join(home, ".jnewsrc"), "w") as f:
                f.write(f"{GROUP}:{marks}\n")
            with open(os.path.join(home, ".slrnrc"), "w", encoding="utf-8") as f:
                f.write('charset config UTF-8\nset hostname "example.org"\nset username "olga"\n'
                        'set realname "Ольга Тестова"\n'
                        f'set editor_command "{self.editor} %s"\n')
        return home

    def start(self, client, home, charset):
        env = {"HOME": home, "LANG": "C.UTF-8", "EDITOR": self.editor, "VISUAL": self.editor}
        if client == "tin":
            command = f"tin -r -q -g 127.0.0.1 -p {self.node.port}"
        else:
            command = f"slrn -h 127.0.0.1 -p {self.node.port} -f {home}/.jnewsrc"
        if charset == "KOI8-R":
            # Messages stay English, so that the test finds its prompts.
            env.update(LOCPATH=self.locales, LANG="ru_RU.KOI8-R", LC_MESSAGES="C")
            command = "luit -encoding KOI8-R -- " + command
        term = Terminal(client, command, env)
        self.addCleanup(term.close)
        return term

    def packets(self):
        return {p for p in os.listdir(self.node.crashmail.inbound) if p.lower().endswith(".pkt")}

    def round_trip(self, client, reply_line, charset="UTF-8"):
        # The editor writes in the terminal's charset, as a person's would.
        with open(self.editor, "w", encoding=charset.lower()) as f:
            f.write('#!/bin/sh\nfor f; do :; done\n'
                    f"printf '\\n%s\\n' '{reply_line}' >> \"$f\"\n")
        os.chmod(self.editor, 0o755)

        # Read the first article and follow it up.
        term = self.start(client, self.home(client, 0, charset), charset)
        term.wait(GROUP)
        term.keys("Enter")
        term.wait("Новый тоссер")
        term.keys("Enter" if client == "tin" else "Space")
        shown = term.wait(BODY_LINE)
        self.assertIn("Привет, Пётр!", shown)
        before = self.packets()
        term.keys("f")
        if client == "slrn":
            term.wait("followup?")
            term.keys("y")
        term.wait("p=post" if client == "tin" else "Post the message?")
        term.keys("p" if client == "tin" else "y")
        end = time.time() + 60
        while not self.packets() - before and time.time() < end:
            time.sleep(0.1)
        self.assertTrue(self.packets() - before, f"{client}: no packet written")
        term.close()

        tossed = crashmail_node.toss(self.node.crashmail)
        self.assertEqual(tossed.counters.get("Imported messages"), 1, tossed.output + tossed.log)
        base = self.node.jam[GROUP]
        with open(base + ".jdt", "rb") as f:
            self.assertIn(reply_line.encode("cp866"), f.read())
        with open(base + ".jhr", "rb") as f:
            self.assertIn(b"CHRS: CP866 2", f.read())
        type(self).count += 1
        if client == "tin" and "ASAN_OPTIONS" in os.environ:
            # Against the sanitizer build tin's new session finds no unread
            # article to Tab to; the post and the toss above are checked here,
            # the read-back in the release tree.
            self.skipTest("tin's read-back of the follow-up runs in the release tree")

        # The follow-up is the one unread article of a new session.
        if client == "tin":
            shown = self.tin_read_back(charset, reply_line)
        else:
            term = self.start(client, self.home(client, self.count - 1, charset), charset)
            term.wait(GROUP)
            term.keys("Enter")
            term.wait("Re: ")
            term.keys("Space")
            shown = term.wait(reply_line)
        self.assertIn("> " + BODY_LINE, shown)
        return shown

    def tin_read_back(self, charset, reply_line):
        """The screen of a new tin session once it shows the follow-up. Now and
        then tin files the follow-up as read at once and never shows it (seen
        on busy machines, the server's group and overview being right): then
        the server is asked directly, and a second new session reads it."""
        for attempt in (1, 2):
            term = self.start("tin", self.home("tin", self.count - 1, charset), charset)
            term.wait(GROUP)
            term.keys("Enter")
            # The group index's own title: "h=help" is on the group list too,
            # and a Tab that arrives there is lost.
            term.wait(GROUP + " (")
            term.keys("Tab")
            try:
                return self.tin_reach(term, reply_line)
            except AssertionError:
                if attempt == 2:
                    raise
                print(f"tin missed the follow-up once:\n{term.screen()}", file=sys.stderr)
                term.close()
                with nntplib.NNTP("127.0.0.1", self.node.port) as news:
                    _, _, first, last, _ = news.group(GROUP)
                    self.assertEqual(last, self.count)
                    self.assertEqual(news.over((last, last))[1][0][0], last)

    @staticmethod
    def tin_reach(term, text):
        """The screen once it shows `text`. tin's Tab goes to the next unread
        article, but on a busy machine tin at times files the new article as
        recent ('o') and Tab ends at "End of articles": then the thread is
        opened and read on article by article ('n')."""
        end = time.time() + 60
        stepping = False
        while time.time() < end:
            shown = term.screen()
            if text in shown:
                return shown
            if not stepping and "End of articles" in shown:
                term.keys("Enter")
                stepping = True
            elif stepping and ("Thread" in shown or "Art" in shown):
                term.keys("n")
            time.sleep(0.5)
        return term.wait(text, 1)

    def test_tin(self):
        shown = self.round_trip("tin", "Ответ из tin: съешь ещё булок, эх!")
        self.assertIn("Petr Ivanov", shown)

    def test_slrn(self):
        shown = self.round_trip("slrn", "Ответ из slrn: мягкие французские булки.")
        self.assertIn("Ольга Тестова", shown)

    def test_tin_koi8(self):
        shown = self.round_trip("tin", "Ответ из tin в KOI8-R: выпей чаю.", "KOI8-R")
        self.assertIn("Petr Ivanov", shown)

    def test_slrn_koi8(self):
        shown = self.round_trip("slrn", "Ответ из slrn в KOI8-R: да выпей чаю.", "KOI8-R")
        self.assertIn("Ольга Тестова", shown)


if __name__ == "__main__":
    if not all(shutil.which(tool) for tool in ["tmux", "tin", "slrn", "luit", "localedef"]):
        print("tmux, tin, slrn, luit and localedef are needed (scripts/debian-packages.txt)")
        sys.exit(1)
    unittest.main(verbosity=2)
