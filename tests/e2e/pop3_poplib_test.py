"""The mail-out gateway read by Python's poplib: the real marlgate over a netmail
folder filled by crashmail. Each user sees only their letters, rendered in their
code page; TOP; deletion at QUIT into the trash or erased, nothing deleted on a
dropped connection; one session per maildrop; refused logins and a missing folder.
"""

import binascii
import email
import email.header
import email.policy
import os
import poplib
import re
import socket
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pop3_node  # noqa: E402
from pop3_node import Letter  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
CODEC = {"Ivan": "koi8-r", "Petr": "cp1251", "Keeper": "cp866"}


LABEL = {"koi8-r": "koi8-r", "cp1251": "windows-1251", "cp866": "ibm866"}


def header_text(value, codec):
    """A header value with its RFC 2047 words opened; each must name the session's
    code page, the charset its bytes are in."""
    out = ""
    for chunk, charset in email.header.decode_header(value):
        if charset is None:
            out += chunk if isinstance(chunk, str) else chunk.decode("ascii")
            continue
        if charset != LABEL[codec]:
            raise AssertionError(f"encoded word labelled {charset}, expected {LABEL[codec]}")
        out += chunk.decode(codec)
    return out


class MailOut(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="mg_pop3_")
        cls.node = pop3_node.make_pop3_node(os.path.join(cls.dir.name, "node"), BUILD,
                                            pop3_node.standard_letters())
        cls.host = pop3_node.Host(cls.node, BUILD)
        cls.host.start()

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.dir.cleanup()

    def restart(self, edit=None):
        """The host again, with the node's settings as edit(text) makes them."""
        self.host.stop()
        pop3_node.write_settings(self.node)
        if edit:
            with open(self.node.cfg, encoding="ascii") as f:
                text = edit(f.read())
            with open(self.node.cfg, "w", encoding="ascii") as f:
                f.write(text)
        self.host.start()

    def login(self, user):
        p = poplib.POP3("127.0.0.1", self.host.port, timeout=10)
        p.user(user)
        p.pass_(pop3_node.USERS[user][0])
        return p

    def letters(self, p, user):
        out = []
        for n in range(1, len(p.list()[1]) + 1):
            raw = b"\r\n".join(p.retr(n)[1])
            out.append(email.message_from_bytes(raw))
        return out

    def subjects(self, user):
        p = self.login(user)
        try:
            return [header_text(m["Subject"], CODEC[user]) for m in self.letters(p, user)]
        finally:
            p.quit()

    def test_each_user_sees_only_their_letters(self):
        self.assertEqual(self.subjects("Ivan"),
                         ["Привет, Иван", "With replyaddr", "report.txt", "passwd", "No msgid"])
        self.assertEqual(self.subjects("Petr"), ["Для Петра"])
        self.assertEqual(self.subjects("Keeper")[:1], ["For the node"])

    def test_every_letter_parses_without_defects(self):
        for user, codec in CODEC.items():
            p = self.login(user)
            try:
                for n in range(1, len(p.list()[1]) + 1):
                    raw = b"\r\n".join(p.retr(n)[1]) + b"\r\n"
                    msg = email.message_from_bytes(raw, policy=email.policy.default)
                    what = f"{user} {n}"
                    self.assertEqual(msg.defects, [], what)
                    for name, value in msg.items():
                        self.assertEqual(list(getattr(value, "defects", [])), [], f"{what}: {name}")
                    self.assertEqual(msg.get_content_charset(), LABEL[codec], what)
                    self.assertTrue(msg["To"].addresses[0].addr_spec.endswith(".fidonet.org"), what)
                    self.assertIsNotNone(msg["Date"].datetime, what)
                    msg.get_content()
            finally:
                p.quit()

    def test_rendering_in_each_code_page(self):
        p = self.login("Ivan")
        try:
            first, replyaddr, attach, refused, anonymous = self.letters(p, "Ivan")
            self.assertEqual(first["From"], '"Vasya Pupkin" <Vasya_Pupkin@p0.f1.n5020.z2.fidonet.org>')
            self.assertEqual(first["Message-ID"], "<5a000001@p0.f1.n5020.z2.fidonet.org>")
            body = first.get_payload(decode=True).decode("koi8-r").split("\r\n")
            self.assertEqual(body[:4], ["Привет!", ".", ".hidden dot", "Пока."])
            self.assertEqual(int(first["Lines"]), len([b for b in body if b]))
            self.assertEqual(replyaddr["From"], '"Vasya Pupkin" <vasya@example.com>')
            self.assertEqual(replyaddr["References"], "<0badf00d@p1.f9999.n5020.z2.fidonet.org>")
            # Trailing Via lines leave the text for the header, in order.
            self.assertNotIn("Via", replyaddr.get_payload().split("\r\n\r\n", 1)[-1])
            self.assertIn(b"X-FTN-Via: 2:5020/1 @20261201.100000 crashmail\r\n"
                          b"X-FTN-Via: 2:5020/9999 @20261201.100001\r\n",
                          b"\r\n".join(p.retr(2)[1]))
            # The attach, uuencoded with CR LF lines, decodes to the file.
            text = attach.get_payload(decode=True).decode("latin-1").split("\r\n")
            begin = text.index("begin 666 report.txt")
            end = text.index("end", begin)
            data = b"".join(binascii.a2b_uu(line) for line in text[begin + 1:end])
            with open(os.path.join(self.node.files, "report.txt"), "rb") as f:
                self.assertEqual(data, f.read())
            self.assertIn("[The file passwd attached to this netmail is not included]",
                          refused.get_payload())
            self.assertNotIn("root:", refused.get_payload())
            uidl = p.uidl(5).split()[2].decode()
            self.assertEqual(anonymous["Message-ID"], "<%s@fidonet.org>" % uidl)
        finally:
            p.quit()
        for user, text in (("Petr", "Текст для Петра"), ("Keeper", "sysop mail")):
            p = self.login(user)
            try:
                letter = self.letters(p, user)[0]
                self.assertEqual(letter.get_payload(decode=True).decode(CODEC[user]).split("\r\n")[0], text)
            finally:
                p.quit()

    def test_sizes_and_top(self):
        p = self.login("Ivan")
        try:
            sizes = [int(line.split()[1]) for line in p.list()[1]]
            for n, size in enumerate(sizes, 1):
                resp, lines, octets = p.retr(n)
                self.assertEqual(resp, b"+OK %d octets" % size)
                self.assertEqual(sum(len(l) + 2 for l in lines), size)
            head = p.top(1, 0)[1]
            self.assertEqual(head[-1], b"")
            self.assertTrue(head[0].startswith(b"From: "))
            two = p.top(1, 2)[1]
            self.assertEqual(two[len(head):], ["Привет!".encode("koi8-r"), b"."])
        finally:
            p.quit()

    def test_refused_logins(self):
        for user, password in (("Ivan", "wrong"), ("Nobody", "ivanpw")):
            p = poplib.POP3("127.0.0.1", self.host.port, timeout=10)
            p.user(user)
            with self.assertRaises(poplib.error_proto) as e:
                p.pass_(password)
            self.assertEqual(e.exception.args[0], b"-ERR Invalid password")
            p.quit()

    def test_one_session_per_maildrop(self):
        first = self.login("Petr")
        second = poplib.POP3("127.0.0.1", self.host.port, timeout=10)
        second.user("PETR")
        with self.assertRaises(poplib.error_proto) as e:
            second.pass_("petrpw")
        self.assertEqual(e.exception.args[0], b"-ERR Unable to lock maildrop")
        first.quit()
        second.pass_("petrpw")
        second.quit()

    def keeper_letter(self, subject):
        pop3_node.toss(self.node, BUILD, [Letter("Keeper", subject, ["to be deleted"])])
        p = self.login("Keeper")
        subjects = [header_text(m["Subject"], "cp866") for m in self.letters(p, "Keeper")]
        return p, subjects.index(subject) + 1

    def file_of(self, subject):
        for name in os.listdir(self.node.netmail):
            with open(os.path.join(self.node.netmail, name), "rb") as f:
                if f.read(190)[72:144].split(b"\0")[0] == subject.encode():
                    return name
        return None

    def test_deletion_at_quit_only(self):
        # A dropped connection deletes nothing.
        p, n = self.keeper_letter("Dropped")
        name = self.file_of("Dropped")
        p.dele(n)
        p.sock.shutdown(socket.SHUT_RDWR)
        p.sock.close()
        p = self.login("Keeper")  # the lock came back with the session's end
        p.quit()
        self.assertTrue(os.path.exists(os.path.join(self.node.netmail, name)))
        # DELE + QUIT moves the letter into the trash folder.
        p = self.login("Keeper")
        subjects = [header_text(m["Subject"], "cp866") for m in self.letters(p, "Keeper")]
        p.dele(subjects.index("Dropped") + 1)
        p.quit()
        self.assertFalse(os.path.exists(os.path.join(self.node.netmail, name)))
        self.assertTrue(os.path.exists(os.path.join(self.node.trash, name)))
        # Without a trash folder it is erased.
        self.restart(lambda text: re.sub(r"POP3TrashFolder .*\n", "", text))
        try:
            p, n = self.keeper_letter("Erased")
            name = self.file_of("Erased")
            trash = sorted(os.listdir(self.node.trash))
            p.dele(n)
            self.assertEqual(p.quit(), b"+OK Wicket POP3 Server signing off")
            self.assertFalse(os.path.exists(os.path.join(self.node.netmail, name)))
            self.assertEqual(sorted(os.listdir(self.node.trash)), trash)
        finally:
            self.restart()

    def test_missing_netmail_folder(self):
        self.restart(lambda text: text.replace(self.node.netmail, self.node.netmail + ".missing"))
        try:
            # The tosser has not made it yet: an empty maildrop, and no folder made by us.
            p = poplib.POP3("127.0.0.1", self.host.port, timeout=10)
            p.user("Ivan")
            p.pass_("ivanpw")
            self.assertEqual(p.stat(), (0, 0))
            p.quit()
            self.assertFalse(os.path.exists(self.node.netmail + ".missing"))
        finally:
            self.restart()


if __name__ == "__main__":
    unittest.main()
