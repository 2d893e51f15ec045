"""Stopping the news server in the middle of a burst of postings: every article
that reached a packet was answered 240, and every article answered 240 is in a
packet that the real tosser takes.

Twelve clients post over raw sockets, each article marked by a token of its own;
some send their articles line by line with pauses, so that SIGTERM finds them in
the middle of a POST. The server must finish each command under way, answer
it, and only then close the connection.
"""

import os
import re
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crashmail_node  # noqa: E402
import news_post_test as news  # noqa: E402
from e2e_support import check, run_checks  # noqa: E402

CLIENTS = 12
SLOW_LINES = 12
TOKEN = re.compile(rb"stop-burst-\d+-\d+")


class Poster(threading.Thread):
    """Posts articles until the server stops taking them; records each token by
    what became of it."""

    def __init__(self, port, number, slow):
        super().__init__(daemon=True)
        self.port, self.number, self.slow = port, number, slow
        self.acked, self.refused, self.unanswered = [], [], []
        self.acked_after_stop = 0
        self.stop_sent = None

    def run(self):
        seq = 0
        while True:
            try:
                sock = socket.create_connection(("127.0.0.1", self.port), timeout=30)
            except OSError:
                return
            with sock:
                reader = sock.makefile("rb")
                if not reader.readline().startswith(b"200"):
                    return
                while True:
                    seq += 1
                    token = f"stop-burst-{self.number}-{seq}"
                    outcome = self.post(sock, reader, token)
                    if outcome is None:
                        self.unanswered.append(token)
                        break
                    if outcome.startswith(b"240"):
                        self.acked.append(token)
                        if self.stop_sent and time.time() > self.stop_sent:
                            self.acked_after_stop += 1
                    else:
                        self.refused.append(token)
                        break

    def post(self, sock, reader, token):
        """The reply line to the article, or None when none came."""
        try:
            sock.sendall(b"POST\r\n")
            if not reader.readline().startswith(b"340"):
                return None
            head = (f"Newsgroups: su.test\r\nFrom: Burst <burst@example.com>\r\n"
                    f"Subject: {token}\r\n\r\n").encode()
            body = [f"Line {n} of {token}\r\n".encode() for n in range(SLOW_LINES)]
            if self.slow:
                sock.sendall(head)
                for line in body:
                    sock.sendall(line)
                    time.sleep(0.05)
                sock.sendall(b".\r\n")
            else:
                sock.sendall(head + b"".join(body) + b".\r\n")
            reply = reader.readline()
            return reply or None
        except OSError:
            return None


def tokens_in_packets(node):
    found = []
    for path in news.packets(node):
        with open(path, "rb") as f:
            # Subject and body both carry the token: count each article once.
            found += sorted(set(TOKEN.findall(f.read())))
    return [t.decode() for t in found]


def run(work):
    node = crashmail_node.make_node(os.path.join(work, "node"),
                                    areas=["SU.TEST", "SU.GENERAL", "SU.READONLY"])
    news.seed(node)
    news.write_gateway_files(work, node)
    server = news.Server(work, node, NNTPLogLevel="2", ThreadCacheSize="16")
    posters = [Poster(server.port, n, slow=n % 2 == 0) for n in range(CLIENTS)]
    for p in posters:
        p.start()
    time.sleep(1.5)
    stop_at = time.time()
    for p in posters:
        p.stop_sent = stop_at
    server.proc.terminate()
    code = server.proc.wait(timeout=60)
    server.proc.stderr.close()
    for p in posters:
        p.join(timeout=60)
    check(code == 0, f"the server ended cleanly after SIGTERM: exit code {code}")

    acked = sorted(t for p in posters for t in p.acked)
    unanswered = sorted(t for p in posters for t in p.unanswered)
    in_packets = tokens_in_packets(node)
    check(len(in_packets) == len(set(in_packets)), "no article is in a packet twice")
    check(len(acked) > CLIENTS, f"the burst posted before the stop: {len(acked)} answered 240")
    check(sum(p.acked_after_stop for p in posters) > 0,
          "postings under way when SIGTERM came were finished and answered")
    check(sorted(set(in_packets) - set(acked)) == [],
          f"in a packet without its 240: {sorted(set(in_packets) - set(acked))}")
    check(sorted(set(acked) - set(in_packets)) == [],
          f"answered 240 but in no packet: {sorted(set(acked) - set(in_packets))}")
    print(f"answered 240: {len(acked)}, unanswered when the server stopped: {len(unanswered)}, "
          f"in packets: {len(in_packets)}")

    r = crashmail_node.toss(node)
    c = r.counters
    check(c.get("Imported messages") == len(acked) and not c.get("Duplicate messages")
          and not c.get("Bad messages"), f"crashmail took exactly the answered articles: {c}")


def main():
    return run_checks(run, "mg_stop_burst_", needs=(news.MARLGATE, news.TOOL, crashmail_node.CRASHMAIL),
                      log="nntp.log")


if __name__ == "__main__":
    sys.exit(main())
