"""Script hooks end to end: the real marlgate runs real Lua files named by
WSHFUNCTION lines.

An IsIpValid script admits 127.0.0.1 and refuses 127.0.0.2 (the client binds to
that address) for NNTP, SMTP and POP3. An IsUserValid script accepts a login the
users file does not know and answers an address and group codes: the news session
then reads a group only those codes give and posts into a group that is read-only
for others; the mail session sends netmail from that address; the POP3 session
sees that address's netmail. Then the failures: a syntax error, error(), a script
that loops forever (refused after WshTimeout while another session is served), a
missing file; each is logged with file and line. A changed script takes effect
without a restart; a WSHFUNCTION line with three items stops the start with
"Bad Script command!"; no password reaches any log.
"""

import glob
import nntplib
import os
import poplib
import re
import shutil
import signal
import smtplib
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import news_node  # noqa: E402
import pop3_node  # noqa: E402
from e2e_support import check, failures, stop_host, wait_until  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
MARLGATE = os.path.join(BUILD, "bin", "marlgate")
SCRIPT_USER, SCRIPT_PW = "scriptuser", "Scr1pt-Pa55"

IP_SCRIPT = """-- admits the loopback address only
function CheckIp(ip, service)
  if ip == "127.0.0.1" and (service == "NNTP" or service == "SMTP" or service == "POP3") then
    return true
  end
  return false
end
"""
USER_SCRIPT = """-- a user the users file does not know
function CheckUser(name, password)
  if name == "%s" and password == "%s" then
    return "%%s, script@example.com, Script Desk, %%s, "
  end
  return ""
end
""" % (SCRIPT_USER, SCRIPT_PW)
FAILING = {
    "syntax error": ("function CheckIp(ip)\n  return ip ==\nend\n", "Lua syntax error.", 3),
    "error()": ("function CheckIp(ip)\n  error('refused by policy')\nend\n", "refused by policy", 2),
    "endless loop": ("function CheckIp(ip)\n  while true do end\nend\n", "Script timeout. file:", 2),
}


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    # A rewrite within the same clock tick still differs in size or inode.
    os.utime(path, None)


def start(cfg, services):
    """The host with every service of the comma list; their ports by name."""
    proc = subprocess.Popen([MARLGATE, "--config", cfg, "--start", services],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ctl = os.path.join(os.path.dirname(cfg), "marlgate.ctl")
    if not wait_until(lambda: os.path.exists(ctl) or proc.poll() is not None):
        raise RuntimeError("host did not come up")
    ports = {}
    for name in services.split(","):
        out = subprocess.run([MARLGATE, "--config", cfg, "status", name], capture_output=True, text=True)
        m = re.search(r"port (\d+)", out.stdout)
        ports[name] = int(m.group(1)) if m else 0
    return proc, ports


def greeting(port, source):
    """The first line the server sends to a client bound to `source`; b"" when closed."""
    with socket.create_connection(("127.0.0.1", port), timeout=15, source_address=(source, 0)) as s:
        try:
            return s.recv(512)
        except OSError:
            return b""


def script_lines(ip_path, user_path):
    return ("EnableWshSupport\nWshTimeout 2\n"
            f"WSHFUNCTION IsIpValid, Lua, \"{ip_path}\", CheckIp, REMOTE_IP, SERVICENAME\n"
            f"wshfunction IsUserValid Lua \"{user_path}\" CheckUser ACC_NAME ACC_PASSWORD\n")


def check_admission(port, name):
    check(greeting(port, "127.0.0.1")[:1] in (b"2", b"+"), f"{name}: 127.0.0.1 is greeted")
    check(greeting(port, "127.0.0.2") == b"", f"{name}: 127.0.0.2 is closed without a greeting")


def news_part(work):
    node = news_node.make_news_node(os.path.join(work, "news"), BUILD)
    scripts = os.path.join(node.root, "my scripts")
    os.makedirs(scripts)
    ip_path, user_path = os.path.join(scripts, "ip.lua"), os.path.join(scripts, "user.lua")
    write(ip_path, IP_SCRIPT)
    write(user_path, USER_SCRIPT % ("2:5020/9999.7", "ABC"))
    news_node.write_settings(node, "DefaultGroups A\n" + script_lines(ip_path, user_path))
    # Whole traffic in the log, so that a password would show there.
    write(node.cfg, open(node.cfg).read().replace("NNTPLogLevel 1", "NNTPLogLevel 4"))
    log = os.path.join(node.root, "nntp.log")
    proc, ports = start(node.cfg, "MgsNNTP")
    port = ports["MgsNNTP"]
    try:
        check_admission(port, "NNTP")

        s = nntplib.NNTP("127.0.0.1", port, readermode=False, timeout=10)
        before = [g.group for g in s.list()[1]]
        s.login(SCRIPT_USER, SCRIPT_PW, usenetrc=False)
        after = {g.group: g.flag for g in s.list()[1]}
        check("SQ.ARCHIVE" not in before and "SQ.ARCHIVE" in after,
              f"NNTP: the script's group codes open SQ.ARCHIVE: {before} -> {sorted(after)}")
        check(after.get("EN.FIDONET") == "y", "NNTP: EN.FIDONET may be posted to with the script's rights")
        s.group("SQ.ARCHIVE")
        check(len(s.article(s.stat()[1])[1].lines) > 0, "NNTP: the script user reads SQ.ARCHIVE")
        s.post(b"From: Script User <script@example.com>\r\nNewsgroups: EN.FIDONET\r\n"
               b"Subject: posted with script rights\r\n\r\nHello from a script user.\r\n")
        s.quit()
        packets = glob.glob(os.path.join(node.pktdir, "*.pkt"))
        data = b"".join(open(p, "rb").read() for p in packets)
        check(b"posted with script rights" in data and b"2:5020/9999.7" in data,
              "NNTP: the posting leaves in a packet from the script's address")

        s = nntplib.NNTP("127.0.0.1", port, readermode=False, timeout=10)
        s.login("reader", "reader", usenetrc=False)  # the users file still decides for others
        s.quit()
        try:
            s = nntplib.NNTP("127.0.0.1", port, readermode=False, timeout=10)
            s.login(SCRIPT_USER, "wrong", usenetrc=False)
            check(False, "NNTP: a wrong script password is refused")
        except nntplib.NNTPError:
            pass

        # A changed script takes effect at the next connection.
        write(ip_path, IP_SCRIPT.replace('"127.0.0.1"', '"127.0.0.9"'))
        check(greeting(port, "127.0.0.1") == b"", "NNTP: the changed script refuses 127.0.0.1")
        write(ip_path, IP_SCRIPT)
        check(greeting(port, "127.0.0.1")[:1] == b"2", "NNTP: the restored script admits again")

        failure_cases(port, ip_path, log)
    finally:
        stop_host(proc)
    text = open(log, encoding="latin-1").read()
    check(SCRIPT_PW not in text and "wrong" not in text.replace("wrong password", ""),
          "NNTP: no password in the log")


def failure_cases(port, ip_path, log):
    served = nntplib.NNTP("127.0.0.1", port, readermode=False, timeout=10)
    for label, (code, message, line) in FAILING.items():
        write(ip_path, code)
        if label == "endless loop":
            result = {}
            t = threading.Thread(target=lambda: result.update(g=greeting(port, "127.0.0.1"),
                                                              t=time.monotonic()))
            begun = time.monotonic()
            t.start()
            time.sleep(0.3)
            served.date()  # another session is served while the script loops
            answered = time.monotonic()
            t.join()
            check(answered < result["t"], "NNTP: a session is served while another's script loops")
            check(result["g"] == b"" and result["t"] - begun >= 1.9,
                  f"NNTP: the looping script's session is refused after WshTimeout ({result})")
        else:
            check(greeting(port, "127.0.0.1") == b"", f"NNTP: {label} refuses the connection")
        text = open(log, encoding="latin-1").read()
        where = (f"file:{ip_path} line: {line}" if label == "endless loop"
                 else f"file: {ip_path} line: {line}")
        check(message in text and where in text, f"NNTP: {label} logged with {where}")
    os.remove(ip_path)
    check(greeting(port, "127.0.0.1") == b"", "NNTP: a missing script refuses the connection")
    check("Unable open script file: " + ip_path in open(log, encoding="latin-1").read(),
          "NNTP: the missing script file is logged")
    served.quit()


def mail_part(work):
    node = pop3_node.make_pop3_node(os.path.join(work, "mail"), BUILD, pop3_node.standard_letters())
    ip_path, user_path = os.path.join(node.root, "ip.lua"), os.path.join(node.root, "user.lua")
    write(ip_path, IP_SCRIPT)
    write(user_path, USER_SCRIPT % (pop3_node.USERS["Ivan"][1], ""))
    pktdir = os.path.join(node.root, "out")
    os.makedirs(pktdir)
    smtp_log = os.path.join(node.root, "smtp.log")
    pop3_node.write_settings(node, "SMTPPort 0\nSMTPAuthRequired\nSMTPLogLevel 4\n"
                             f"SMTPLogFileName {smtp_log}\nPktDir {pktdir}\nPktOrigAddress 2:5020/1\n"
                             f"PostFlag {os.path.join(node.root, 'toss.now')}\n"
                             + script_lines(ip_path, user_path))
    proc, ports = start(node.cfg, "MgsSMTP,MgsPOP3")
    try:
        check_admission(ports["MgsSMTP"], "SMTP")
        check_admission(ports["MgsPOP3"], "POP3")

        with smtplib.SMTP("127.0.0.1", ports["MgsSMTP"], timeout=10) as s:
            s.ehlo()
            s.login(SCRIPT_USER, SCRIPT_PW)
            s.sendmail("script@example.com", ["Node_Keeper@f9999.n5020.z2.fidonet.org"],
                       b"From: Script User <script@example.com>\r\nTo: Node_Keeper@f9999.n5020.z2.fidonet.org\r\n"
                       b"Subject: netmail from a script user\r\n\r\nHello.\r\n")
        data = b"".join(open(p, "rb").read() for p in glob.glob(os.path.join(pktdir, "*.pkt")))
        check(b"netmail from a script user" in data and b"\x01FMPT 1\r" in data,
              "SMTP: the netmail is written from the script's address")
        check(b"REPLYADDR: script@example.com" in data or b"REPLYADDR script@example.com" in data,
              "SMTP: the script's reply address becomes REPLYADDR")

        def subjects(user, password):
            p = poplib.POP3("127.0.0.1", ports["MgsPOP3"], timeout=10)
            p.user(user)
            p.pass_(password)
            count = len(p.list()[1])
            found = sorted(re.search(rb"^Subject: (.*)$", b"\n".join(p.top(i + 1, 0)[1]), re.M).group(1)
                           for i in range(count))
            p.quit()
            return found

        own, scripted = subjects("Ivan", "ivanpw"), subjects(SCRIPT_USER, SCRIPT_PW)
        check(own and scripted == own, f"POP3: the script user sees the netmail of its address: {scripted}")
    finally:
        stop_host(proc)
    for log in (smtp_log, os.path.join(node.root, "pop3.log")):
        check(SCRIPT_PW not in open(log, encoding="latin-1").read(), f"no password in {os.path.basename(log)}")


def bad_line_part(work):
    cfg = os.path.join(work, "bad", "marlgate.cfg")
    os.makedirs(os.path.dirname(cfg))
    write(cfg, "SMTPPort 0\nEnableWshSupport\nWSHFUNCTION IsIpValid, Lua, /nowhere.lua\n")
    proc = subprocess.Popen([MARLGATE, "--config", cfg, "--start", "MgsSMTP"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    ctl = os.path.join(os.path.dirname(cfg), "marlgate.ctl")
    wait_until(lambda: os.path.exists(ctl) or proc.poll() is not None)
    out = subprocess.run([MARLGATE, "--config", cfg, "status", "MgsSMTP"], capture_output=True, text=True)
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    _, err = proc.communicate(timeout=20)
    check("Bad Script command!" in err, f"a three-item WSHFUNCTION line stops the start: {err!r}")
    check("running" not in out.stdout, f"the service is not running: {out.stdout!r}")


def main():
    work = tempfile.mkdtemp(prefix="mg-script-")
    try:
        news_part(work)
        mail_part(work)
        bad_line_part(work)
    finally:
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed; work directory {work}")
        return 1
    print("script hooks: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
