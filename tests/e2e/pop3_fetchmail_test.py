"""fetchmail leaving mail on the server, and curl, against the real marlgate: with
--keep run twice every letter comes once; after the user deleted a letter and
crashmail tossed a new one under the freed *.MSG name, the next run fetches exactly
that one. curl pop3:// lists and retrieves, also logged in with SASL PLAIN.
"""

import email
import os
import poplib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pop3_node  # noqa: E402
from e2e_support import check, failures  # noqa: E402
from pop3_node import Letter  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))


def fetch(tmp, port):
    """One fetchmail run for Ivan; returns the subjects it delivered."""
    before = set(os.listdir(os.path.join(tmp, "out")))
    env = dict(os.environ, HOME=tmp)
    proc = subprocess.run(["fetchmail", "-f", os.path.join(tmp, "fetchmailrc"), "--idfile",
                           os.path.join(tmp, "fetchids"), "--pidfile", os.path.join(tmp, "fetchmail.pid"),
                           "--nosyslog"], capture_output=True, text=True, env=env, timeout=60)
    check(proc.returncode in (0, 1), "fetchmail ran: %d %s %s" % (proc.returncode, proc.stdout, proc.stderr))
    subjects = []
    for name in sorted(set(os.listdir(os.path.join(tmp, "out"))) - before):
        with open(os.path.join(tmp, "out", name), "rb") as f:
            subjects.append(email.message_from_bytes(f.read())["Subject"])
    return sorted(subjects)


def main():
    with tempfile.TemporaryDirectory(prefix="mg_fetchmail_") as tmp:
        node = pop3_node.make_pop3_node(os.path.join(tmp, "node"), BUILD, [
            Letter("Ivan", "one", ["first letter"]),
            Letter("Ivan", "two", [".", "a dot line above"]),
            Letter("Petr", "not for Ivan", ["x"]),
            Letter("Ivan", "three", ["third letter"]),
        ])
        host = pop3_node.Host(node, BUILD)
        host.start()
        try:
            os.makedirs(os.path.join(tmp, "out"))
            save = os.path.join(tmp, "save.sh")
            with open(save, "w") as f:
                f.write('#!/bin/sh\ncat > "$(mktemp %s/mail.XXXXXX)"\n' % os.path.join(tmp, "out"))
            os.chmod(save, 0o755)
            rc = os.path.join(tmp, "fetchmailrc")
            with open(rc, "w") as f:
                f.write('poll 127.0.0.1 service %d protocol POP3 uidl auth password\n'
                        '  user "Ivan" there with password "ivanpw" is "ivan" here\n'
                        '  options keep sslproto "" mda "%s"\n' % (host.port, save))
            os.chmod(rc, 0o600)

            check(fetch(tmp, host.port) == ["one", "three", "two"], "first run fetches every letter")
            check(fetch(tmp, host.port) == [], "second run fetches nothing")

            # Another client of Ivan's deletes "three"; crashmail gives its file
            # name to a new letter.
            p = poplib.POP3("127.0.0.1", host.port, timeout=10)
            p.user("Ivan")
            p.pass_("ivanpw")
            subjects = [email.message_from_bytes(b"\r\n".join(p.top(n, 0)[1]))["Subject"]
                        for n in range(1, len(p.list()[1]) + 1)]
            p.dele(subjects.index("three") + 1)
            p.quit()
            freed = sorted(os.listdir(node.trash))
            check(len(freed) == 1, "one letter in the trash: %s" % freed)
            pop3_node.toss(node, BUILD, [Letter("Ivan", "four", ["a new letter"])])
            check(freed and os.path.exists(os.path.join(node.netmail, freed[0])),
                  "crashmail reused the name %s" % freed)
            check(fetch(tmp, host.port) == ["four"], "third run fetches exactly the new letter")
            check(fetch(tmp, host.port) == [], "fourth run fetches nothing")

            # curl: the list as LIST gives it, and a letter.
            listing = subprocess.run(["curl", "-s", "-u", "Ivan:ivanpw", "pop3://127.0.0.1:%d/" % host.port],
                                     capture_output=True, timeout=30).stdout
            p = poplib.POP3("127.0.0.1", host.port, timeout=10)
            p.user("Ivan")
            p.pass_("ivanpw")
            want = b"".join(line + b"\r\n" for line in p.list()[1])
            first = b"\r\n".join(p.retr(1)[1]) + b"\r\n"
            p.quit()
            check(listing == want, "curl lists %r, LIST gives %r" % (listing, want))
            letter = subprocess.run(["curl", "-s", "-u", "Ivan:ivanpw", "pop3://127.0.0.1:%d/1" % host.port],
                                    capture_output=True, timeout=30).stdout
            check(letter == first, "curl retrieves letter 1 as poplib does: %r" % letter[:200])
            plain = subprocess.run(["curl", "-s", "-u", "Ivan:ivanpw", "--login-options", "AUTH=PLAIN",
                                    "pop3://127.0.0.1:%d/" % host.port], capture_output=True, timeout=30).stdout
            check(plain == want, "curl with SASL PLAIN lists %r" % plain)
        finally:
            host.stop()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
