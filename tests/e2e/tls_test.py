"""TLS with real clients against the real marlgate, with a certificate made by
`openssl req` at test time: implicit TLS and STARTTLS/STLS for news, mail in and
mail out (nntplib, smtplib, poplib, openssl s_client, curl, fetchmail), logins
refused in clear,
a command sent in the same packet as STARTTLS never run, and a start with a
wrong certificate path failing with its reason.
"""

import os
import poplib
import re
import smtplib
import socket
import ssl
import subprocess
import sys
import tempfile
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import nntplib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crashmail_node  # noqa: E402
import netmail_reader  # noqa: E402
import news_node  # noqa: E402
import pop3_node  # noqa: E402
import smtp_mail_test  # noqa: E402
from e2e_support import check, failures, free_port, wait_until  # noqa: E402
from pop3_node import Letter  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
MARLGATE = os.path.join(BUILD, "bin", "marlgate")


def make_certificate(root):
    cert, key = os.path.join(root, "cert.pem"), os.path.join(root, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "1", "-subj", "/CN=localhost"], check=True, capture_output=True)
    return cert, key


def client_context():
    ctx = ssl.create_default_context()
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    return ctx


def tls_lines(cert, key, prefix, tls_port, allow_cleartext=False):
    lines = [f"TLSCertificate {cert}", f"TLSPrivateKey {key}", f"{prefix}SPort {tls_port}",
             f"{prefix}BindAddress 127.0.0.1"]
    if allow_cleartext:
        lines.append("AllowCleartextAuth")
    return "\n".join(lines) + "\n"


class Host:
    """marlgate with one service started; stderr kept for the start reply."""

    def __init__(self, cfg, service):
        self.cfg, self.service = cfg, service
        self.proc = subprocess.Popen([MARLGATE, "--config", cfg, "--start", service],
                                     stderr=subprocess.PIPE, text=True)
        self.started = self.proc.stderr.readline()
        ctl = os.path.join(os.path.dirname(cfg), "marlgate.ctl")
        wait_until(lambda: os.path.exists(ctl))

    def port(self):
        out = subprocess.run([MARLGATE, "--config", self.cfg, "status", self.service],
                             capture_output=True, text=True).stdout
        return int(re.search(r"port (\d+)", out).group(1))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=20)


def s_client(args, commands):
    """openssl s_client with the commands on its input; everything it printed."""
    proc = subprocess.run(["openssl", "s_client", "-quiet", "-ign_eof"] + args,
                          input="".join(c + "\r\n" for c in commands), capture_output=True,
                          text=True, timeout=30)
    return proc.stdout


def news_tests(tmp, cert, key):
    port, tls_port = free_port(), free_port()
    node = news_node.make_news_node(os.path.join(tmp, "news"), BUILD, port=port)
    news_node.write_settings(node, "DefaultGroups AB\nDefaultROGroups B\nNNTPLogLevel 2\n" +
                             tls_lines(cert, key, "NNTP", tls_port))
    host = Host(node.cfg, "MgsNNTP")
    try:
        check("started on port %d, TLS port %d" % (port, tls_port) in host.started, "news started: " + host.started)
        ctx = client_context()

        s = nntplib.NNTP_SSL("127.0.0.1", tls_port, ssl_context=ctx, readermode=False, timeout=10)
        check(s.sock.version() in ("TLSv1.2", "TLSv1.3"), "implicit TLS version " + s.sock.version())
        s.login("Ivan Petrov", "secret", usenetrc=False)
        _, count, first, last, _ = s.group("SQ.ARCHIVE")
        check(count > 0, "a group needing a login is served over implicit TLS")
        _, overviews = s.over((first, last))
        check(len(overviews) == count, "XOVER over TLS gives every article")
        s.quit()

        s = nntplib.NNTP("127.0.0.1", port, readermode=False, timeout=10)
        caps = s.getcapabilities()
        check("STARTTLS" in caps and "AUTHINFO" not in caps, "CAPABILITIES in clear: %s" % sorted(caps))
        try:
            s.login("Ivan Petrov", "secret", usenetrc=False)
            check(False, "a login in clear was taken")
        except nntplib.NNTPError as e:
            check(str(e).startswith("483"), "AUTHINFO in clear answers 483: %s" % e)
        s.starttls(ctx)
        caps = s.getcapabilities()
        check("AUTHINFO" in caps and "STARTTLS" not in caps, "CAPABILITIES after STARTTLS: %s" % sorted(caps))
        s.login("Ivan Petrov", "secret", usenetrc=False)
        check(s.group("SQ.ARCHIVE")[1] > 0, "login after STARTTLS")
        s.quit()

        out = s_client(["-starttls", "nntp", "-connect", "127.0.0.1:%d" % port], ["DATE", "QUIT"])
        check(re.search(r"^111 \d{14}", out, re.M), "s_client -starttls nntp: DATE answered: " + out)
        out = s_client(["-connect", "127.0.0.1:%d" % tls_port], ["MODE READER", "QUIT"])
        check("200 Hello, you can post" in out, "s_client on the NNTPS port: " + out)

        # The name sent with STARTTLS, in clear and in the same packet, never counts.
        raw = socket.create_connection(("127.0.0.1", port), timeout=10)
        f = raw.makefile("rb")
        f.readline()
        raw.sendall(b"STARTTLS\r\nAUTHINFO USER reader\r\n")
        check(f.readline().startswith(b"382"), "382 before the handshake")
        tls = ctx.wrap_socket(raw)
        tf = tls.makefile("rb")
        tls.sendall(b"AUTHINFO PASS reader\r\n")
        reply = tf.readline()
        check(not reply.startswith(b"281"), "the pipelined AUTHINFO USER was not run: %r" % reply)
        tls.sendall(b"QUIT\r\n")
        tls.close()

        try:
            socket.create_connection(("127.0.0.2", port), timeout=5).close()
            check(False, "news answers on an address it was not told to bind")
        except OSError:
            pass
    finally:
        host.stop()


def mail_tests(tmp, cert, key):
    tls_port = free_port()
    node = pop3_node.make_pop3_node(os.path.join(tmp, "pop3"), BUILD,
                                    [Letter("Ivan", "one", ["first letter"]), Letter("Ivan", "two", ["second"])])
    pop3_node.write_settings(node, tls_lines(cert, key, "POP3", tls_port))
    host = Host(node.cfg, "MgsPOP3")
    try:
        port = host.port()
        ctx = client_context()

        p = poplib.POP3_SSL("127.0.0.1", tls_port, context=ctx, timeout=10)
        p.user("Ivan")
        p.pass_("ivanpw")
        check(p.stat()[0] == 2, "POP3S: both letters")
        p.quit()

        p = poplib.POP3("127.0.0.1", port, timeout=10)
        check("STLS" in p.capa() and "USER" not in p.capa(), "CAPA in clear: STLS, no USER: %s" % p.capa())
        try:
            p.user("Ivan")
            check(False, "USER in clear was taken")
        except poplib.error_proto as e:
            check(str(e).startswith("b'-ERR [AUTH]"), "USER in clear refused with [AUTH]: %s" % e)
        p.stls(ctx)
        check("USER" in p.capa() and "STLS" not in p.capa(), "CAPA after STLS: %s" % p.capa())
        p.user("Ivan")
        p.pass_("ivanpw")
        check(p.stat()[0] == 2, "login after STLS")
        p.quit()

        out = s_client(["-starttls", "pop3", "-connect", "127.0.0.1:%d" % port],
                       ["USER Ivan", "PASS ivanpw", "STAT", "QUIT"])
        check("+OK 2 " in out, "s_client -starttls pop3: STAT answered: " + out)
        out = s_client(["-connect", "127.0.0.1:%d" % tls_port], ["USER Ivan", "PASS ivanpw", "STAT", "QUIT"])
        check("+OK 2 " in out, "s_client on the POP3S port: " + out)

        listing = subprocess.run(["curl", "-s", "-k", "-u", "Ivan:ivanpw", "pop3s://127.0.0.1:%d/" % tls_port],
                                 capture_output=True, text=True, timeout=30).stdout
        check(len(listing.split()) == 4, "curl pop3s:// lists both letters: %r" % listing)

        os.makedirs(os.path.join(tmp, "out"))
        save = os.path.join(tmp, "save.sh")
        with open(save, "w") as f:
            f.write('#!/bin/sh\ncat > "$(mktemp %s/mail.XXXXXX)"\n' % os.path.join(tmp, "out"))
        os.chmod(save, 0o755)
        rc = os.path.join(tmp, "fetchmailrc")
        with open(rc, "w") as f:
            f.write('poll 127.0.0.1 service %d protocol POP3 uidl auth password\n'
                    '  user "Ivan" there with password "ivanpw" is "ivan" here\n'
                    '  options keep ssl no sslcertck mda "%s"\n' % (tls_port, save))
        os.chmod(rc, 0o600)
        proc = subprocess.run(["fetchmail", "-f", rc, "--ssl", "--nosslcertck", "--idfile",
                               os.path.join(tmp, "fetchids"), "--pidfile", os.path.join(tmp, "fetchmail.pid"),
                               "--nosyslog"], capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, HOME=tmp))
        check(proc.returncode == 0 and len(os.listdir(os.path.join(tmp, "out"))) == 2,
              "fetchmail --ssl fetched both letters: %d %s %s" % (proc.returncode, proc.stdout, proc.stderr))
    finally:
        host.stop()

    # A wrong certificate path: the start fails and says why.
    missing = os.path.join(tmp, "no-such-cert.pem")
    pop3_node.write_settings(node, tls_lines(missing, key, "POP3", tls_port))
    host = Host(node.cfg, "MgsPOP3")
    try:
        check("start failed" in host.started and missing in host.started and "No such file" in host.started,
              "the start names the missing certificate: " + host.started)
    finally:
        host.stop()


def mail_in_tests(tmp, cert, key):
    work = os.path.join(tmp, "smtp")
    os.makedirs(work)
    node = crashmail_node.make_node(os.path.join(work, "node"), areas=[], aka=smtp_mail_test.NODE,
                                    uplink=smtp_mail_test.UPLINK)
    smtp_mail_test.write_users(work)
    tls_port = free_port()
    server = smtp_mail_test.Server(work, node, TLSCertificate=cert, TLSPrivateKey=key, SMTPSPort=str(tls_port),
                                   SMTPBindAddress="127.0.0.1")
    ctx = client_context()
    letter = b"From: Ivan <ivan@example.com>\r\nTo: Sysop\r\nSubject: over TLS\r\n\r\nsent over TLS\r\n"
    rcpt = [smtp_mail_test.FAR]
    sent = 0
    try:
        with smtplib.SMTP("127.0.0.1", server.port, timeout=30) as s:
            s.ehlo()
            check(s.has_extn("starttls") and not s.has_extn("auth"), "EHLO in clear: STARTTLS, no AUTH")
            try:
                s.login("ivan", "secret")
                check(False, "AUTH in clear was taken")
            except smtplib.SMTPException as e:
                check("538" in str(e) or "AUTH" in str(e), "AUTH in clear refused: %s" % e)
            code, _ = s.docmd("AUTH PLAIN AGl2YW4Ac2VjcmV0")
            check(code == 538, "AUTH PLAIN in clear answers 538: %d" % code)
            s.starttls(context=ctx)
            s.ehlo()
            check(s.has_extn("auth") and not s.has_extn("starttls"), "EHLO after STARTTLS: AUTH, no STARTTLS")
            s.login("ivan", "secret")
            check(s.sendmail("ivan@example.com", rcpt, letter) == {}, "letter sent after STARTTLS")
            sent += 1

        with smtplib.SMTP_SSL("127.0.0.1", tls_port, context=ctx, timeout=30) as s:
            s.login("ivan", "secret")
            check(s.sendmail("ivan@example.com", rcpt, letter) == {}, "letter sent over SMTPS")
            sent += 1

        path = os.path.join(work, "curl.eml")
        with open(path, "wb") as f:
            f.write(letter)
        r = subprocess.run(["curl", "-sS", "-k", "smtps://127.0.0.1:%d" % tls_port, "--user", "ivan:secret",
                            "--mail-from", "ivan@example.com", "--mail-rcpt", rcpt[0], "--upload-file", path],
                           capture_output=True, timeout=60)
        check(r.returncode == 0, "curl smtps:// sent: %s" % r.stderr.decode(errors="replace"))
        sent += r.returncode == 0

        out = s_client(["-starttls", "smtp", "-connect", "127.0.0.1:%d" % server.port],
                       ["EHLO client", "AUTH PLAIN AGl2YW4Ac2VjcmV0", "QUIT"])
        check("235 " in out, "s_client -starttls smtp: AUTH over TLS: " + out)
        out = s_client(["-connect", "127.0.0.1:%d" % tls_port], ["EHLO client", "QUIT"])
        check("250-AUTH LOGIN PLAIN" in out, "s_client on the SMTPS port: " + out)

        # A login sent in clear with STARTTLS, in the same packet, never counts.
        raw = socket.create_connection(("127.0.0.1", server.port), timeout=10)
        f = raw.makefile("rb")
        f.readline()
        raw.sendall(b"EHLO client\r\n")
        while not f.readline().startswith(b"250 "):
            pass
        raw.sendall(b"STARTTLS\r\nAUTH PLAIN AGl2YW4Ac2VjcmV0\r\n")
        check(f.readline().startswith(b"220"), "220 before the handshake")
        tls = ctx.wrap_socket(raw)
        tf = tls.makefile("rb")
        tls.sendall(b"MAIL FROM:<ivan@example.com>\r\n")
        reply = tf.readline()
        check(reply.startswith(b"530"), "the pipelined AUTH was not run: %r" % reply)
        tls.sendall(b"QUIT\r\n")
        tls.close()
    finally:
        server.stop()
    crashmail_node.toss(node)
    check(len(netmail_reader.read_folder(node.netmail)) == sent == 3, "every letter sent over TLS tossed")


def main():
    with tempfile.TemporaryDirectory(prefix="mg_tls_") as tmp:
        cert, key = make_certificate(tmp)
        news_tests(tmp, cert, key)
        mail_tests(tmp, cert, key)
        mail_in_tests(tmp, cert, key)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all TLS checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
