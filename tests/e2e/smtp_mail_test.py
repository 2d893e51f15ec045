"""Mail in end to end: letters sent to the real server by real mail clients become
netmail that the real tosser files, once per recipient.

A crashmail node (tests/e2e/crashmail_node.py) takes the gateway's packets into its
*.MSG netmail folder. `marlgate` runs MgsSMTP with authentication required. Python's
smtplib, Perl's Net::SMTP (with Authen::SASL), swaks and curl send as users with a
point address of their own and as a user without one, in each of the three code-page
modes, to FTN points in another zone and in the node's zone, to the Internet gate,
with To + Cc + a blind copy, the same address twice, a body line "." and References.
crashmail tosses; every netmail is read back and checked. Then the refusals: each
writes nothing and the session still answers. Last, a UTF-8 user sends a letter that
Python's email package builds (Cyrillic subject and display names as encoded words);
crashmail files it in CP866 with its CHRS kludge, and the addressee, a UTF-8 user
too, fetches it by POP3 and reads it right.
"""

import os
import shutil
import smtplib
import socket
import subprocess
import sys
from email import policy
from email.headerregistry import Address
from email.message import EmailMessage
from email.parser import BytesParser
import poplib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crashmail_node  # noqa: E402
import netmail_reader  # noqa: E402
from e2e_support import check, free_port, run_checks, wait_port  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
MARLGATE = os.path.join(BUILD, "bin", "marlgate")

UPLINK = "2:5020/1"
NODE = "2:5020/9999"
GATE = "2:5020/50"
SUBJECT = "Привет из почты"
BODY = ["Здравствуй, Сысоп!", "", "Письмо по-русски.", "."]
CODEPAGES = {"ivan": "koi8-r", "olga": "cp1251", "petr": "cp866", "guest": "koi8-r"}
PASSWORDS = {"ivan": "secret", "olga": "olga-pw", "petr": "petr-pw", "guest": "guest-pw"}
ADDRESSES = {"ivan": (2, 5020, 9999, 1), "olga": (2, 5020, 9999, 2), "petr": (2, 5020, 9999, 3),
             "guest": (2, 5020, 9999, 0)}


class Server:
    def __init__(self, work, node, service="MgsSMTP", port_key="SMTPPort", **keys):
        self.work, self.port = work, free_port()
        self.cfg = os.path.join(work, "marlgate.cfg")
        settings = {
            "Address": NODE, "PktOrigAddress": UPLINK, "PktDir": node.inbound,
            "PostFlag": os.path.join(work, "toss.now"), "Origin": "Marlgate mail node",
            "DefaultInternetGate": GATE, port_key: str(self.port), "SMTPAuthRequired": "",
            "SMTPLogFileName": os.path.join(work, "smtp.log"), "SMTPLogLevel": "4",
            "SMTPMaxMessageSize": "20000", "UsersCfg": os.path.join(work, "users.cfg"),
            "ThreadCacheSize": "4",
        }
        settings.update(keys)
        with open(self.cfg, "w") as f:
            for k, v in settings.items():
                if v is not None:
                    f.write(f"{k} {v}\n")
        self.proc = subprocess.Popen([MARLGATE, "--config", self.cfg, "--start", service],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if not wait_port(self.port, self.proc):
            raise RuntimeError(f"marlgate did not serve {service}: " +
                               (self.proc.stderr.read().decode(errors="replace") if self.proc.poll() is not None else ""))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=20)
        self.proc.stderr.close()


def letter(user, to, cc=None, subject=SUBJECT, body=BODY, extra=()):
    """The letter's bytes in the user's code page."""
    lines = [f"From: {user.capitalize()} <{user}@example.com>", f"To: {to}"]
    if cc:
        lines.append(f"Cc: {cc}")
    lines += [f"Subject: {subject}", "MIME-Version: 1.0",
              f"Content-Type: text/plain; charset={CODEPAGES[user]}", *extra, ""] + body
    return ("\r\n".join(lines) + "\r\n").encode(CODEPAGES[user])


def send_smtplib(port, user, rcpt, data):
    with smtplib.SMTP("127.0.0.1", port, timeout=30) as s:
        s.login(user, PASSWORDS[user])
        refused = s.sendmail(f"{user}@example.com", rcpt, data)
        check(refused == {}, f"smtplib {user}: refused {refused}")


def send_perl(port, user, rcpt, data):
    script = r'''
use strict; use Net::SMTP;
my ($port, $user, $pass, @rcpt) = @ARGV;
local $/; my $data = <STDIN>;
my $smtp = Net::SMTP->new("127.0.0.1", Port => $port, Timeout => 30) or die "connect";
$smtp->auth($user, $pass) or die "auth: " . $smtp->message;
$smtp->mail("$user\@example.com") or die "mail";
$smtp->to(@rcpt) or die "rcpt";
$smtp->data() or die "data";
$smtp->datasend($data);
$smtp->dataend() or die "dataend: " . $smtp->message;
$smtp->quit;
'''
    r = subprocess.run(["perl", "-e", script, str(port), user, PASSWORDS[user], *rcpt], input=data,
                       capture_output=True, timeout=60)
    check(r.returncode == 0, f"Net::SMTP {user}: {r.stderr.decode(errors='replace')}")


def send_swaks(port, user, rcpt, data, work):
    path = os.path.join(work, f"swaks-{user}.eml")
    with open(path, "wb") as f:
        f.write(data)
    r = subprocess.run(["swaks", "--server", f"127.0.0.1:{port}", "--auth", "LOGIN", "--auth-user", user,
                        "--auth-password", PASSWORDS[user], "--from", f"{user}@example.com",
                        "--to", ",".join(rcpt), "--data", "@" + path, "--hide-all"],
                       capture_output=True, timeout=60)
    check(r.returncode == 0, f"swaks {user}: {r.stdout.decode(errors='replace')}{r.stderr.decode(errors='replace')}")


def send_curl(port, user, rcpt, data, work):
    path = os.path.join(work, f"curl-{user}.eml")
    with open(path, "wb") as f:
        f.write(data)
    cmd = ["curl", "-sS", f"smtp://127.0.0.1:{port}", "--user", f"{user}:{PASSWORDS[user]}",
           "--mail-from", f"{user}@example.com", "--upload-file", path]
    for r in rcpt:
        cmd += ["--mail-rcpt", r]
    r = subprocess.run(cmd, capture_output=True, timeout=60)
    check(r.returncode == 0, f"curl {user}: {r.stderr.decode(errors='replace')}")


def write_users(work):
    with open(os.path.join(work, "users.cfg"), "w") as f:
        f.write("link 2:5020/9999.1 ~ivan #secret\n"
                "link 2:5020/9999.2 ~olga #olga-pw &ANSI\n"
                "link 2:5020/9999.3 ~petr #petr-pw &OEM\n"
                "link 0 ~guest #guest-pw\n"
                "link 2:5020/9999.9 ~nopass\n"
                "link 2:5020/9999.4 ~anna #anna-pw &UTF-8\n"
                "link 2:5020/9999.5 ~boris #boris-pw &UTF-8\n")


FAR = "Sysop@p1.f2.n3.z4.fidonet.org"        # a point in zone 4
NEAR = "Sysop@p5.f9999.n5020.z2.fidonet.org"  # a point of our node
OWN = "Node_Keeper@f9999.n5020.z2.fidonet.org"  # the node itself, no point label


def expected_netmails():
    """(sender, to name, destination, gate line or None) per netmail, in sending order."""
    return [
        ("ivan", "Sysop", (4, 3, 2, 1), None),                  # smtplib, KOI8-R, other zone
        ("olga", "Sysop", (2, 5020, 9999, 5), None),            # Net::SMTP, ANSI, own zone
        ("petr", "UUCP", (2, 5020, 50, 0), "john@example.com (John)"),  # swaks, OEM, Internet gate
        # curl, no address of its own: To a, b; Cc c; blind d; b twice
        ("guest", "Sysop", (4, 3, 2, 1), None),
        ("guest", "Node Keeper", (2, 5020, 9999, 0), None),
        ("guest", "Olga", (2, 5020, 9999, 2), None),
        ("guest", "Hidden Copy", (2, 5020, 9999, 7), None),
    ]


def send_all(server, work):
    send_smtplib(server.port, "ivan", [FAR], letter("ivan", f"Sysop <{FAR}>",
                 extra=["References: <6b3e0001@p0.f1.n5020.z2.fidonet.org>"]))
    send_perl(server.port, "olga", [NEAR], letter("olga", f"Sysop <{NEAR}>"))
    # swaks sends a file's lines as they are, without doubling a leading dot.
    send_swaks(server.port, "petr", ["john@example.com"],
               letter("petr", "John <john@example.com>", body=BODY[:-1]), work)
    send_curl(server.port, "guest", [OWN, "Hidden_Copy@p7.f9999.n5020.z2.fidonet.org", FAR],
              letter("guest", f"Sysop <{FAR}>, {OWN}", cc="\"Olga\" <olga@p2.f9999.n5020.z2.fidonet.org>"),
              work)


def check_netmails(mails):
    expected = expected_netmails()
    check(len(mails) == len(expected), f"{len(mails)} netmails filed, {len(expected)} expected")
    msgids = set()
    for m, (user, to, dest, gate_line) in zip(mails, expected):
        label = f"{user} to {to} {dest}"
        check(m.to == to.encode(), f"{label}: to name {m.to}")
        check(m.frm == user.capitalize().encode(), f"{label}: from name {m.frm}")
        check(m.subj == SUBJECT.encode("cp866"), f"{label}: subject {m.subj}")
        check(m.dest == dest, f"{label}: destination {m.dest}")
        check(m.orig == ADDRESSES[user], f"{label}: origin {m.orig}")
        check(m.date.strip() != b"", f"{label}: date")
        msgid = m.kludge(b"MSGID:") or b""
        origin = "%d:%d/%d" % ADDRESSES[user][:3] + (".%d" % ADDRESSES[user][3] if ADDRESSES[user][3] else "")
        check(msgid.startswith(origin.encode() + b" "), f"{label}: MSGID {msgid}")
        msgids.add(msgid)
        check(m.kludge(b"PID:") is not None and m.kludge(b"Via") is not None, f"{label}: PID and Via")
        other_zone = dest[0] != 2
        check((m.kludge(b"INTL") is not None) == other_zone, f"{label}: INTL {m.kludge(b'INTL')}")
        if other_zone:
            check(m.kludge(b"INTL") == b"4:3/2 2:5020/9999", f"{label}: INTL value")
        check(m.kludge(b"TOPT") == (str(dest[3]).encode() if dest[3] else None), f"{label}: TOPT")
        text = m.lines
        if gate_line:
            check(text[:2] == [b"To: " + gate_line.encode(), b""], f"{label}: gate lines {text[:2]}")
            text = text[2:]
        body = [line.encode("cp866") for line in (BODY[:-1] if user == "petr" else BODY)]
        check(text[:len(body)] == body, f"{label}: body {text[:len(body)]}")
        check(b"\x01" not in b"".join(text), f"{label}: no kludge in the text")
    check(len(msgids) == len(mails), f"distinct MSGIDs: {len(msgids)} of {len(mails)}")
    if mails:
        check(mails[0].kludge(b"REPLY:") == b"2:5020/1 6b3e0001", f"References: {mails[0].kludge(b'REPLY:')}")


def packets(node):
    return [n for n in os.listdir(node.inbound) if n.lower().endswith(".pkt")]


def session_goes_on(s, what):
    check(s.noop()[0] == 250, f"{what}: NOOP after it")


def refusals(server, node, work):
    before = len(packets(node))
    with smtplib.SMTP("127.0.0.1", server.port, timeout=30) as s:
        s.ehlo()
        code, _ = s.docmd("MAIL FROM:<a@b.c>")
        check(code == 530, f"no auth: {code}")
        session_goes_on(s, "no auth")
        try:
            s.login("ivan", "wrong")
            check(False, "wrong password accepted")
        except smtplib.SMTPAuthenticationError as e:
            check(e.smtp_code == 535, f"wrong password: {e.smtp_code}")
        try:
            s.login("nopass", "")
            check(False, "entry without a password logged in")
        except smtplib.SMTPAuthenticationError:
            pass
        session_goes_on(s, "wrong password")
        s.login("ivan", "secret")
        cases = [
            ("over size", [FAR], letter("ivan", FAR, body=["x" * 30000]), 552),
            ("no recipient", [], letter("ivan", "undisclosed-recipients:;"), 554),
            ("bad header", [FAR], b"Subject: x\r\nthis is no header\r\n\r\nbody\r\n", 554),
        ]
        for what, rcpt, data, code in cases:
            s.mail("ivan@example.com")
            for r in rcpt:
                s.rcpt(r)
            got, _ = s.data(data)
            check(got == code, f"{what}: {got}")
            session_goes_on(s, what)
        code, _ = s.docmd("RCPT TO:<>")
        check(code == 501, f"empty recipient: {code}")
        shutil.move(node.inbound, node.inbound + ".away")
        try:
            s.mail("ivan@example.com")
            s.rcpt(FAR)
            got, _ = s.data(letter("ivan", FAR))
            check(got == 451, f"unwritable packet folder: {got}")
            session_goes_on(s, "unwritable packet folder")
        finally:
            shutil.move(node.inbound + ".away", node.inbound)
    check(len(packets(node)) == before, "refusals wrote nothing")
    # HELO under SMTPAuthRequired: 502, then the connection closes.
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as c:
        f = c.makefile("rb")
        f.readline()
        c.sendall(b"HELO client\r\n")
        check(f.readline().startswith(b"502 "), "HELO refused")
        check(f.readline() == b"", "connection closed after HELO")


UTF8_SUBJECT = "Письмо в UTF-8: проверка кодировок"
UTF8_FROM = "Анна Сергеевна"
UTF8_TO = "Борис Жуков"
UTF8_BODY = ["Здравствуй, Борис!", "", "это письмо пришло по SMTP в UTF-8."]


def utf8_letter():
    msg = EmailMessage(policy=policy.SMTP)
    msg["From"] = Address(UTF8_FROM, "anna", "p4.f9999.n5020.z2.fidonet.org")
    msg["To"] = Address(UTF8_TO, "boris", "p5.f9999.n5020.z2.fidonet.org")
    msg["Subject"] = UTF8_SUBJECT
    msg.set_content("\n".join(UTF8_BODY) + "\n")
    return msg.as_bytes()


def utf8_round_trip(work):
    node = crashmail_node.make_node(os.path.join(work, "node3"), areas=[], aka=NODE, uplink=UPLINK)
    data = utf8_letter()
    check(b"=?utf-8?" in data and "Анна".encode() not in data.split(b"\r\n\r\n")[0],
          "the email package encoded the headers")
    server = Server(work, node)
    try:
        with smtplib.SMTP("127.0.0.1", server.port, timeout=30) as s:
            s.login("anna", "anna-pw")
            refused = s.sendmail("anna@example.com", ["boris@p5.f9999.n5020.z2.fidonet.org"], data)
            check(refused == {}, f"UTF-8 letter refused: {refused}")
    finally:
        server.stop()
    result = crashmail_node.toss(node)
    check(result.counters.get("Imported messages") == 1, f"UTF-8 letter tossed: {result.counters}")
    mails = netmail_reader.read_folder(node.netmail)
    check(len(mails) == 1, f"UTF-8 letter: {len(mails)} netmails")
    if len(mails) != 1:
        return
    m = mails[0]
    check(m.kludge(b"CHRS:") == b"CP866 2", f"UTF-8 letter: CHRS {m.kludge(b'CHRS:')}")
    check(m.subj == UTF8_SUBJECT.encode("cp866"), f"UTF-8 letter: subject {m.subj}")
    check(m.frm == UTF8_FROM.encode("cp866"), f"UTF-8 letter: from name {m.frm}")
    check(m.to == UTF8_TO.encode("cp866"), f"UTF-8 letter: to name {m.to}")
    check(m.dest == (2, 5020, 9999, 5), f"UTF-8 letter: destination {m.dest}")
    body = [line.encode("cp866") for line in UTF8_BODY]
    check(m.lines[:len(body)] == body, f"UTF-8 letter: body {m.lines[:len(body)]}")

    server = Server(work, node, service="MgsPOP3", port_key="POP3Port", POP3MailBox=node.netmail,
                    POP3TrashFolder=os.path.join(work, "trash"))
    try:
        p = poplib.POP3("127.0.0.1", server.port, timeout=30)
        try:
            p.user("boris")
            p.pass_("boris-pw")
            count, _ = p.stat()
            check(count == 1, f"POP3: {count} letters for boris")
            raw = b"\r\n".join(p.retr(1)[1]) + b"\r\n" if count else b""
        finally:
            p.quit()
    finally:
        server.stop()
    if not raw:
        return
    got = BytesParser(policy=policy.default).parsebytes(raw)
    defects = list(got.defects) + [d for part in got.walk() for d in part.defects]
    for name in ("From", "To", "Subject"):
        defects += list(got[name].defects) if got[name] is not None else [f"no {name}"]
    check(not defects, f"POP3 letter defects: {defects}")
    check(got["Subject"] == UTF8_SUBJECT, f"POP3 subject {got['Subject']!r}")
    check(got["From"].addresses[0].display_name == UTF8_FROM, f"POP3 From {got['From']!r}")
    check(got["To"].addresses[0].display_name == UTF8_TO, f"POP3 To {got['To']!r}")
    check(got.get_content_charset() == "utf-8", f"POP3 charset {got.get_content_charset()}")
    text = got.get_content().splitlines()
    check(text[:len(UTF8_BODY)] == UTF8_BODY, f"POP3 body {text[:len(UTF8_BODY)]}")


def run(work):
    node = crashmail_node.make_node(os.path.join(work, "node"), areas=[], aka=NODE, uplink=UPLINK)
    write_users(work)
    server = Server(work, node)
    try:
        send_all(server, work)
        refusals(server, node, work)
    finally:
        server.stop()
    check(os.path.exists(os.path.join(work, "toss.now")), "flag file")
    result = crashmail_node.toss(node)
    c = result.counters
    check(c.get("Imported messages") == len(expected_netmails()), f"crashmail imported: {c}")
    check(c.get("Bad messages") == 0 and c.get("Duplicate messages") == 0, f"crashmail bad/dupes: {c}")
    check_netmails(netmail_reader.read_folder(node.netmail))

    # ForceINTL: a netmail inside the zone carries INTL too.
    node2 = crashmail_node.make_node(os.path.join(work, "node2"), areas=[], aka=NODE, uplink=UPLINK)
    server = Server(work, node2, ForceINTL="", SMTPAuthRequired=None)
    try:
        with smtplib.SMTP("127.0.0.1", server.port, timeout=30) as s:
            s.sendmail("x@example.com", [NEAR], letter("ivan", NEAR))
    finally:
        server.stop()
    crashmail_node.toss(node2)
    mails = netmail_reader.read_folder(node2.netmail)
    check(len(mails) == 1 and mails[0].kludge(b"INTL") == b"2:5020/9999 2:5020/9999",
          f"ForceINTL: {[m.kludge(b'INTL') for m in mails]}")

    utf8_round_trip(work)


def main():
    return run_checks(run, "mg_mail_", needs=(MARLGATE, crashmail_node.CRASHMAIL), log="smtp.log")


if __name__ == "__main__":
    sys.exit(main())
