"""News posting end to end: articles posted through the real server become echomail
that the real tosser takes, and read back through the server as the same articles.

A crashmail node (tests/e2e/crashmail_node.py) holds JAM echoes seeded with one
message each. `marlgate` serves them over NNTP; Python's nntplib (and once Perl's
Net::NNTP) posts as an unauthenticated reader and as logged-in KOI8-R and ANSI users,
to one and to two groups, with Cyrillic subjects and bodies, References, X-Comment-To, a quoted origin
line and a body line ".". crashmail tosses the packets; the articles are read back
and compared. Then: refused postings write nothing, PlainFido leaves no RFC- kludges,
and a packet that cannot be written is answered 441 with nothing left behind.
"""

import glob
import os
import subprocess
import sys
import warnings

warnings.filterwarnings("ignore", category=DeprecationWarning)
import nntplib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crashmail_node  # noqa: E402
from e2e_support import check, esc, free_port, run_checks, wait_port  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
MARLGATE = os.path.join(BUILD, "bin", "marlgate")
TOOL = os.path.join(BUILD, "tests", "e2e", "ftnpkt_tool")

UPLINK = "2:5020/1"
NODE = "2:5020/9999"
SEED_MSGID = "2:5020/1 6b3e0001"
SEED_MESSAGE_ID = "<6b3e0001@p0.f1.n5020.z2.fidonet.org>"

def seed(node):
    """One message per area from the uplink; the first is the one replied to."""
    lines = [f"packet orig={UPLINK} dest={NODE}"]
    for n, area in enumerate(("SU.TEST", "SU.GENERAL", "SU.READONLY"), start=1):
        lines += ["msg", "from=" + esc("Petr Sidorov".encode()), "to=All",
                  "subj=" + esc("Проверка связи".encode("cp866")), "date=2026-12-01 10:00:00",
                  f"orig={UPLINK}", f"dest={NODE}", "kludge=AREA: " + area,
                  f"kludge=MSGID: {UPLINK} 6b3e{n:04x}", "body=" + esc("Есть кто живой?".encode("cp866")),
                  "tear=seed", "origin=Uplink"]
    lines += ["end", ""]
    subprocess.run([TOOL, "write", node.inbound], input="\n".join(lines), capture_output=True,
                   text=True, check=True)
    r = crashmail_node.toss(node)
    check(r.counters.get("Imported messages") == 3, f"seed tossed: {r.counters}")


class Server:
    def __init__(self, work, node, **keys):
        self.work, self.port = work, free_port()
        self.cfg = os.path.join(work, "marlgate.cfg")
        settings = {
            "Address": NODE, "PktOrigAddress": UPLINK, "PktDir": node.inbound,
            "PostFlag": os.path.join(work, "flags", "toss.now"), "Origin": "Marlgate e2e node",
            "NNTPPort": str(self.port), "NNTPLogFileName": os.path.join(work, "nntp.log"),
            "NNTPLogLevel": "4", "DefaultGroups": "AB", "DefaultROGroups": "B",
            "AreasCfg": os.path.join(work, "areas.cfg"), "UsersCfg": os.path.join(work, "users.cfg"),
            "NNTPTryFoundTo": "", "ThreadCacheSize": "4",
        }
        settings.update(keys)
        with open(self.cfg, "w") as f:
            for k, v in settings.items():
                if v is not None:
                    f.write(f"{k} {v}\n")
        self.proc = subprocess.Popen([MARLGATE, "--config", self.cfg, "--start", "MgsNNTP"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if not wait_port(self.port, self.proc):
            raise RuntimeError("marlgate did not serve NNTP: " +
                               (self.proc.stderr.read().decode(errors="replace") if self.proc.poll() is not None else ""))

    def client(self, user=None, password=None):
        c = nntplib.NNTP("127.0.0.1", self.port, usenetrc=False, timeout=30)
        if user:
            c.login(user, password, usenetrc=False)
        return c

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=20)
        self.proc.stderr.close()


def write_gateway_files(work, node):
    os.makedirs(os.path.join(work, "flags"), exist_ok=True)
    with open(os.path.join(work, "areas.cfg"), "w") as f:
        f.write(f"EchoArea SU.TEST {node.bases['SU.TEST']} -j -$gA\n")
        f.write(f"EchoArea SU.GENERAL {node.bases['SU.GENERAL']} -j -$gA\n")
        f.write(f"EchoArea SU.READONLY {node.bases['SU.READONLY']} -j -$gB\n")
    with open(os.path.join(work, "users.cfg"), "w") as f:
        f.write("link 2:5020/9999.1 ~koiuser #koi-pw $AB\n")
        f.write("link 2:5020/9999.2 ~ansiuser #ansi-pw $AB &ANSI\n")


def article_bytes(headers, body, charset):
    """Header and body lines in the client's character set, CR LF ended."""
    lines = [h.encode(charset) for h in headers] + [b""] + [b.encode(charset) for b in body]
    return b"".join(line + b"\r\n" for line in lines)


def packets(node):
    return sorted(glob.glob(os.path.join(node.inbound, "*.pkt")))


def header(lines, name):
    prefix = name.lower().encode() + b":"
    for line in lines:
        if not line:
            break
        if line.lower().startswith(prefix):
            return line[len(prefix):].strip().decode("latin-1")
    return None


def headers_named(lines, name):
    prefix = name.lower().encode() + b":"
    out = []
    for line in lines:
        if not line:
            break
        if line.lower().startswith(prefix):
            out.append(line)
    return out


def body_of(lines):
    return lines[lines.index(b"") + 1:]


def decoded(value, charset="koi8-r"):
    """A header value as text: MIME words decoded, raw 8-bit taken in the client's charset."""
    if value is None:
        return None
    if "=?" in value:
        return nntplib.decode_header(value)
    return value.encode("latin-1").decode(charset)


def read_group(client, group):
    """Every article of a group by its decoded subject: (article lines, number)."""
    _, count, first, last, _ = client.group(group)
    found = {}
    for n in range(first, last + 1):
        try:
            _, info = client.article(n)
        except nntplib.NNTPTemporaryError:
            continue
        found[decoded(header(info.lines, "Subject"))] = info.lines
    return found


def from_name(value):
    name = decoded(value)
    if name.startswith('"'):
        return name[1:name.index('"', 1)]
    return name.split("<")[0].strip()


POSTS = [
    # label, login, charset, groups, headers (besides Newsgroups), body, expected to name
    dict(label="anonymous reply, addressee found", login=None, charset="koi8-r", groups="su.test",
         name="Вася Пупкин",
         headers=['From: "Вася Пупкин" <vasya@example.com>', "Subject: Re: Проверка связи",
                  f"References: {SEED_MESSAGE_ID}", "X-Newsreader: e2e-nntplib"],
         body=["Привет, Петя!", ".", "> * Origin: Чужой узел (2:5020/1)", "Пока."],
         to="Petr Sidorov", references=SEED_MESSAGE_ID),
    dict(label="anonymous, two groups, X-Comment-To", login=None, charset="koi8-r",
         groups="su.test,su.general", name="Вася Пупкин",
         headers=['From: "Вася Пупкин" <vasya@example.com>', "Subject: Два эха сразу",
                  "X-Comment-To: Петр Сидоров", f"References: {SEED_MESSAGE_ID}"],
         body=["Одно письмо в два эха."], to="Петр Сидоров", references=SEED_MESSAGE_ID),
    dict(label="KOI8-R user", login=("koiuser", "koi-pw"), charset="koi8-r", groups="su.test",
         name="Иван Кои",
         headers=['From: "Иван Кои" <koi@example.com>', "Subject: Пишет пользователь KOI8"],
         body=["Текст в КОИ-8.", "", "-- ", "Иван"], to="All", references=None,
         origin_addr="2:5020/9999.1"),
    dict(label="ANSI user", login=("ansiuser", "ansi-pw"), charset="cp1251", groups="su.test",
         name="Анна Виндоуз",
         headers=['From: "Анна Виндоуз" <anna@example.com>', "Subject: Пишет пользователь ANSI"],
         body=["Текст в кодировке Windows.", "Ёлки-палки, съешь ещё этих мягких булок."], to="All",
         references=None, origin_addr="2:5020/9999.2"),
    dict(label="Perl Net::NNTP, KOI8-R user, two groups", login=("koiuser", "koi-pw"), charset="koi8-r",
         groups="su.general,su.test", name="Иван Кои", client="perl",
         headers=['From: "Иван Кои" <koi@example.com>', "Subject: Перл пишет в два эха",
                  "X-Comment-To: Всем"],
         body=[".", "..две точки", "Конец."], to="Всем", references=None,
         origin_addr="2:5020/9999.1"),
]

# Net::NNTP posts the lines it is given, dot-stuffed, and prints the reply.
PERL_POST = r"""
use strict; use Net::NNTP;
my ($port, $user, $pass, $file) = @ARGV;
open(my $fh, '<:raw', $file) or die; my @lines = <$fh>; close $fh;
s/\r\n\z/\n/ for @lines;
my $n = Net::NNTP->new('127.0.0.1', Port => $port, Timeout => 30) or die "connect";
$n->authinfo($user, $pass) if $user;
my $ok = $n->post(\@lines);
print $n->code, "\n";
$n->quit;
"""


def post(server, p):
    data = article_bytes([f"Newsgroups: {p['groups']}"] + p["headers"], p["body"], p["charset"])
    if p.get("client") == "perl":
        path = os.path.join(server.work, "perl_article.txt")
        with open(path, "wb") as f:
            f.write(data)
        user, password = p["login"] or ("", "")
        r = subprocess.run(["perl", "-e", PERL_POST, str(server.port), user, password, path],
                           capture_output=True, text=True, timeout=60)
        return r.stdout.strip() or r.stderr
    c = server.client(*(p["login"] or (None, None)))
    try:
        return c.post(data)
    finally:
        c.quit()


def expect_refused(server, node, label, data, code, login=None):
    before = packets(node)
    c = server.client(*(login or (None, None)))
    try:
        c.post(data)
        check(False, f"{label}: accepted")
    except nntplib.NNTPTemporaryError as e:
        check(str(e).startswith(code), f"{label}: answered {e}")
    # The session goes on after the refusal.
    try:
        c.date()
    except Exception as e:  # noqa: BLE001
        check(False, f"{label}: session ended after the refusal: {e!r}")
    c.quit()
    check(packets(node) == before, f"{label}: nothing written")


def run(work):
    node = crashmail_node.make_node(os.path.join(work, "node"),
                                    areas=["SU.TEST", "SU.GENERAL", "SU.READONLY"])
    seed(node)
    write_gateway_files(work, node)
    flag = os.path.join(work, "flags", "toss.now")

    # Phase 1: the postings, then the refusals.
    server = Server(work, node)
    try:
        for p in POSTS:
            before = packets(node)
            resp = post(server, p)
            check(resp.startswith("240"), f"{p['label']}: answered {resp}")
            after = packets(node)
            check(len(after) == len(before) + 1, f"{p['label']}: one packet per posting")
        check(os.path.exists(flag), "flag file created after the packets")
        phase1 = [open(f, "rb").read() for f in packets(node)]
        check(all(b"\x01RFC-" in pkt for pkt in phase1), "RFC- kludges kept without PlainFido")

        os.remove(flag)
        expect_refused(server, node, "read-only group",
                       article_bytes(["Newsgroups: su.readonly", "From: a@example.com", "Subject: ro"],
                                     ["no"], "ascii"), "480")
        expect_refused(server, node, "unknown group",
                       article_bytes(["Newsgroups: su.nowhere", "From: a@example.com", "Subject: x"],
                                     ["no"], "ascii"), "441")
        expect_refused(server, node, "one known and one unknown group",
                       article_bytes(["Newsgroups: su.test,su.nowhere", "From: a@example.com",
                                      "Subject: x"], ["no"], "ascii"), "441")
        expect_refused(server, node, "header line without a colon",
                       article_bytes(["Newsgroups: su.test", "From: a@example.com", "Subject: x",
                                      "this is no header"], ["no"], "ascii"), "441")
        check(not os.path.exists(flag), "refused postings create no flag file")

        r = crashmail_node.toss(node)
        c = r.counters
        want = sum(len(p["groups"].split(",")) for p in POSTS)
        check(c.get("Imported messages") == want and c.get("Bad messages") == 0
              and c.get("Duplicate messages") == 0, f"crashmail took all {want} messages cleanly: {c}")
        check(packets(node) == [], "crashmail took every packet")

        check_read_back(server)
    finally:
        server.stop()

    # Phase 2: PlainFido keeps no RFC- kludges; the reply still threads. Without
    # NNTPTryFoundTo a reply without X-Comment-To stays addressed to All.
    server = Server(work, node, PlainFido="", NNTPTryFoundTo=None)
    try:
        resp = post(server, dict(login=None, charset="koi8-r", groups="su.general",
                                 headers=['From: "Вася Пупкин" <vasya@example.com>',
                                          "Subject: Без RFC-клуджей", "X-Newsreader: e2e-nntplib",
                                          f"References: {SEED_MESSAGE_ID}"],
                                 body=["Простой фидошный текст."]))
        check(resp.startswith("240"), f"PlainFido posting answered {resp}")
        pkts = packets(node)
        check(len(pkts) == 1 and b"\x01RFC-" not in open(pkts[0], "rb").read(),
              "PlainFido: no RFC- kludge in the packet")
        r = crashmail_node.toss(node)
        check(r.counters.get("Imported messages") == 1 and r.counters.get("Bad messages") == 0
              and r.counters.get("Duplicate messages") == 0, f"PlainFido message tossed: {r.counters}")
        cl = server.client()
        arts = read_group(cl, "su.general")
        cl.quit()
        lines = arts.get("Без RFC-клуджей")
        if check(lines is not None, "PlainFido article read back"):
            check(header(lines, "X-Newsreader") is None, "PlainFido: no X-Newsreader header comes back")
            check(header(lines, "References") == SEED_MESSAGE_ID, "PlainFido: References kept")
            check(decoded(header(lines, "X-Comment-To")) == "All", "without NNTPTryFoundTo: addressed to All")
    finally:
        server.stop()

    # Phase 3: a packet that cannot be written is answered 441 and leaves nothing.
    missing = os.path.join(work, "no-such-dir")
    server = Server(work, node, PktDir=missing)
    try:
        if os.path.exists(flag):
            os.remove(flag)
        c = server.client()
        try:
            c.post(article_bytes(["Newsgroups: su.test", "From: a@example.com", "Subject: lost"],
                                 ["text"], "ascii"))
            check(False, "unwritable packet directory: posting accepted")
        except nntplib.NNTPTemporaryError as e:
            check(str(e).startswith("441"), f"unwritable packet directory answered {e}")
        c.date()
        c.quit()
        check(not os.path.exists(missing) and not os.path.exists(flag),
              "unwritable packet directory: no packet, no flag file")
    finally:
        server.stop()


def check_read_back(server):
    anon = server.client()
    koi = read_group(anon, "su.test")
    general = read_group(anon, "su.general")
    anon.quit()

    message_ids = []
    for p in POSTS:
        label, charset = p["label"], p["charset"]
        subject = p["headers"][1].split(": ", 1)[1]
        lines = koi.get(subject)
        if not check(lines is not None, f"{label}: read back in su.test ({sorted(koi)})"):
            continue
        message_ids.append(header(lines, "Message-ID"))
        check(from_name(header(lines, "From")) == p["name"], f"{label}: From name {header(lines, 'From')}")
        check(decoded(header(lines, "X-Comment-To")) == p["to"],
              f"{label}: X-Comment-To {decoded(header(lines, 'X-Comment-To'))!r}")
        check(header(lines, "References") == p["references"],
              f"{label}: References {header(lines, 'References')}")
        body = [line.decode("koi8-r") for line in body_of(lines)]
        expected = [line.replace("* Origin:", "+ Origin:") for line in p["body"]]
        check(body[:len(expected)] == expected, f"{label}: body {body}")
        rest = body[len(expected):]
        origin = p.get("origin_addr", NODE)
        check(len(rest) >= 2 and rest[0].startswith("--- Marlgate NNTP Server/FTN Gate v.")
              and rest[1] == f" * Origin: Marlgate e2e node ({origin})",
              f"{label}: tear and origin lines {rest}")
        if p.get("login") is None and "X-Newsreader: e2e-nntplib" in p["headers"]:
            check(header(lines, "X-Newsreader") == "e2e-nntplib", f"{label}: RFC- kludge comes back as header")
        if p.get("login") is None:
            check("vasya@example.com" in header(lines, "From"), f"{label}: REPLYADDR in From")

    for p in POSTS:
        if "," not in p["groups"]:
            continue
        subject = p["headers"][1].split(": ", 1)[1]
        both = general.get(subject)
        if check(both is not None, f"{p['label']}: read back in su.general too"):
            message_ids.append(header(both, "Message-ID"))
            check([line.decode("koi8-r") for line in body_of(both)][:len(p["body"])] == p["body"],
                  f"{p['label']}: body in su.general")
    want = sum(len(p["groups"].split(",")) for p in POSTS)
    check(len(set(message_ids)) == len(message_ids) == want, f"distinct Message-IDs: {message_ids}")

    # The ANSI user reads the same articles, found by Message-ID, in the ANSI code page.
    ansi = server.client("ansiuser", "ansi-pw")
    ansi.group("su.test")
    for p, mid in zip(POSTS, message_ids):
        try:
            _, info = ansi.article(mid)
        except nntplib.NNTPError as e:
            check(False, f"ANSI reader: {p['label']} by {mid}: {e}")
            continue
        body = [line.decode("cp1251") for line in body_of(info.lines)]
        expected = [line.replace("* Origin:", "+ Origin:") for line in p["body"]]
        check(body[:len(expected)] == expected, f"ANSI reader: body of {p['label']}: {body}")
    ansi.quit()


def main():
    return run_checks(run, "mg_post_", needs=(MARLGATE, TOOL, crashmail_node.CRASHMAIL), log="nntp.log")


if __name__ == "__main__":
    sys.exit(main())
