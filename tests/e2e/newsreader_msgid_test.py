"""Newsreaders following a Message-ID into another group, as a person sees it: slrn,
run in tmux, reads EN.FIDONET and asks for a RU.FIDONET article by its Message-ID
(locate-article, Esc l); the article is fetched from the server and shows its own
group. The node is tests/e2e/news_node.py's demo profile.
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import news_node  # noqa: E402
from e2e_support import free_port, serving, wait_until  # noqa: E402
from terminal import Terminal  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
MARLGATE = os.path.join(BUILD, "bin", "marlgate")


class NewsreaderMessageIds(unittest.TestCase):
    def setUp(self):
        work = tempfile.TemporaryDirectory(prefix="mg_msgid_")
        self.addCleanup(work.cleanup)
        self.node = news_node.make_news_node(os.path.join(work.name, "node"), BUILD, port=free_port(),
                                             profile="demo")
        proc = subprocess.Popen([MARLGATE, "--config", self.node.cfg, "--start", "MgsNNTP"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(proc.wait, 20)
        self.addCleanup(proc.terminate)
        self.assertTrue(wait_until(lambda: serving(self.node.port)), "marlgate did not serve NNTP")
        self.home = os.path.join(work.name, "home")
        os.makedirs(self.home)
        with open(os.path.join(self.home, ".jnewsrc"), "w") as f:
            f.write("EN.FIDONET:\nRU.FIDONET:\n")
        with open(os.path.join(self.home, ".slrnrc"), "w") as f:
            f.write('set hostname "example.org"\nset username "olga"\n')

    def test_slrn_locates_an_article_of_another_group(self):
        term = Terminal("msgid", f"slrn -h 127.0.0.1 -p {self.node.port} -f {self.home}/.jnewsrc",
                        {"HOME": self.home, "LANG": "C.UTF-8"})
        self.addCleanup(term.close)
        term.wait("EN.FIDONET")
        term.keys("Enter")
        term.wait("Topic 10: FidoNet over NNTP")
        term.keys("Escape", "l")
        term.wait("Message-ID:")
        term.keys("<7a100003@p0.f1.n5020.z2.fidonet.org>", "Enter")
        shown = term.wait("Re: ")
        self.assertIn("Group: EN.FIDONET", shown)
        term.keys(" ")
        article = term.wait("Newsgroups: RU.FIDONET")
        print(article)
        self.assertIn("Marlgate demo node (2:5020/1.3)", article)


if __name__ == "__main__":
    unittest.main(verbosity=2)
