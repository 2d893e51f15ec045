"""A news node for the gateway: JAM echoes tossed by crashmail, a Squish echo, the
Squish-style areas file, the users file and the gateway's main settings file.
With areas="crashmail" the gateway reads crashmail's own prefs instead, and with
areas="fidoconfig" a fidoconfig file that includes a second one; crashmail cannot
write Squish, so there the Squish echo is a *.MSG echo that crashmail tosses.

Used by the end-to-end tests, the demo (scripts/demo.sh) and the peer benchmark.

    node = make_news_node("/tmp/node", build_dir, port=1119, profile="demo")
    ... start BUILD/bin/marlgate --config node.cfg --start MgsNNTP ...

Packets are written with the packet writer (tests/e2e/ftnpkt_tool) in CP866 and
tossed by the real crashmail; the Squish base is written by tests/e2e/squish_tool.

Command line (for shell scripts):
    news_node.py make ROOT BUILD_DIR [--port N] [--profile demo|test] [--areas squish|crashmail|fidoconfig]
    news_node.py big ROOT BUILD_DIR --count N [--port N]    one JAM and one Squish echo of N
"""

import argparse
import datetime
import os
import subprocess
import sys
from dataclasses import dataclass, field

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crashmail_node  # noqa: E402
from e2e_support import esc  # noqa: E402

UPLINK = "2:5020/1"
NODE = "2:5020/9999"


@dataclass
class Msg:
    frm: str
    to: str
    subj: str
    body: list
    orig: str = UPLINK
    msgid: str = ""        # "" = no MSGID kludge
    reply: str = ""
    replyaddr: str = ""
    kludges: list = field(default_factory=list)  # extra "NAME VALUE" kludges
    date: datetime.datetime = datetime.datetime(2026, 12, 1, 10, 0, 0)
    seenby: list = field(default_factory=list)    # Squish only: trailer lines in the text


@dataclass
class NewsNode:
    root: str
    cfg: str
    areas_cfg: str
    users_cfg: str
    pktdir: str
    port: int
    jam: dict       # tag -> base path
    squish: dict    # tag -> base path
    messages: dict  # tag -> [Msg], in base order
    crashmail: object = None
    msg: dict = field(default_factory=dict)  # tag -> folder of a *.MSG echo


def _packet_description(tag, msgs):
    out = [f"packet orig={UPLINK} dest={NODE}"]
    for m in msgs:
        out += ["msg", "from=" + esc(m.frm), "to=" + esc(m.to), "subj=" + esc(m.subj),
                m.date.strftime("date=%Y-%m-%d %H:%M:%S"), "orig=" + m.orig, "dest=" + NODE,
                "kludge=AREA: " + tag]
        if m.msgid:
            out.append("kludge=MSGID: " + m.msgid)
        if m.reply:
            out.append("kludge=REPLY: " + m.reply)
        if m.replyaddr:
            out.append("kludge=REPLYADDR: " + m.replyaddr)
        out += ["kludge=" + esc(k) for k in m.kludges]
        out += ["body=" + esc(b) for b in m.body]
        out += ["tear=Marlgate demo", "origin=Marlgate demo node"]
    out += ["end", ""]
    return "\n".join(out)


def _squish_description(msgs):
    out = []
    for m in msgs:
        out += ["msg", "from=" + esc(m.frm), "to=" + esc(m.to), "subj=" + esc(m.subj),
                "orig=" + m.orig, "dest=" + NODE, m.date.strftime("date=%Y-%m-%d %H:%M:%S")]
        if m.msgid:
            out.append("kludge=MSGID: " + m.msgid)
        if m.reply:
            out.append("kludge=REPLY: " + m.reply)
        if m.replyaddr:
            out.append("kludge=REPLYADDR: " + m.replyaddr)
        out += ["kludge=" + esc(k) for k in m.kludges]
        out += ["body=" + esc(b) for b in m.body]
        out += ["body=" + esc(s) for s in m.seenby]
    return "\n".join(out) + "\n"


def toss_jam(node, build_dir, tag, msgs, chunk=5000):
    tool = os.path.join(build_dir, "tests", "e2e", "ftnpkt_tool")
    for start in range(0, len(msgs), chunk):
        part = msgs[start:start + chunk]
        subprocess.run([tool, "write", node.inbound], input=_packet_description(tag, part),
                       capture_output=True, text=True, check=True)
        result = crashmail_node.toss(node)
        c = result.counters
        if c.get("Imported messages") != len(part) or c.get("Bad messages") or c.get("Duplicate messages"):
            raise RuntimeError(f"crashmail did not import {tag} cleanly: {c}\n{result.output}")


def write_squish(build_dir, base, msgs):
    tool = os.path.join(build_dir, "tests", "e2e", "squish_tool")
    subprocess.run([tool, "write", base], input=_squish_description(msgs).encode("latin-1"),
                   capture_output=True, check=True)


def russian_echo(count=12):
    names = ["Иван Петров", "Ольга Смирнова", "Пётр Сидоров", "Node Keeper"]
    topics = ["Погода в Москве", "Новый тоссер", "Поинты и узлы", "Старые BBS"]
    msgs = []
    for n in range(1, count + 1):
        author = names[n % len(names)]
        # Every third message answers the one before it: its subject, its author, a quote of it.
        answered = msgs[-1] if n % 3 == 0 and msgs else None
        if answered:
            subj = answered.subj if answered.subj.startswith("Re: ") else "Re: " + answered.subj
            to = answered.frm
            initials = "".join(part[0] for part in answered.frm.split())
            body = [f"Привет, {answered.frm.split()[0]}!", "",
                    f" {initials}> {answered.body[2]}", "",
                    f"Отвечаю на сообщение номер {n - 1}.", "",
                    "С уважением, " + author]
        else:
            subj = topics[n % len(topics)]
            to = "All" if n % 2 else names[(n + 1) % len(names)]
            body = [f"Привет, {names[(n + 1) % len(names)].split()[0]}!", "",
                    f"Сообщение номер {n} в эхе по-русски.",
                    "Съешь же ещё этих мягких французских булок, да выпей чаю.", "",
                    "С уважением, " + author]
        msgs.append(Msg(author, to, subj, body,
                        orig=f"{UPLINK}.{n % 4}" if n % 4 else UPLINK, msgid=f"{UPLINK} 7a10{n:04x}",
                        reply=answered.msgid if answered else "",
                        date=datetime.datetime(2026, 12, 1 + n % 12, 9 + n % 10, n % 60, 0)))
    return msgs


def english_echo(count=10):
    names = ["John Smith", "Mary Jones", "Node Keeper"]
    msgs = []
    for n in range(1, count + 1):
        body = [f"Hello {names[(n + 1) % 3].split()[0]},", "",
                f"This is message {n} of the English demo echo.",
                "The quick brown fox jumps over the lazy dog.", "", "-- " + names[n % 3]]
        m = Msg(names[n % 3], "All", f"Topic {n}: FidoNet over NNTP", body, msgid=f"{UPLINK} 6e00{n:04x}",
                date=datetime.datetime(2026, 12, 2, 8 + n % 12, n, 0))
        if n == 3:  # lines a reader must not take for the end of the article
            m.body = ["A line with a single dot follows:", ".", ".leading dot", "..two dots", "end"]
        if n == 5:  # written by software that gives no MSGID
            m.msgid = ""
        if n == 7:  # from an Internet gate
            m.replyaddr = "mary@example.com"
            m.kludges = ["RFC-X-Mailer: Demo Mailer 1.0"]
        msgs.append(m)
    return msgs


def squish_echo(count=6):
    msgs = []
    for n in range(1, count + 1):
        body = [f"Squish message {n}.", "Архив старых сообщений."]
        msgs.append(Msg("Archive Keeper", "All", f"Archive {n}", body, msgid=f"{UPLINK} 5f00{n:04x}",
                        reply=f"{UPLINK} 5f00{n - 1:04x}" if n > 1 else "",
                        seenby=["SEEN-BY: 5020/1 9999", "\x01PATH: 5020/1"],
                        date=datetime.datetime(2026, 11, 20 + n, 12, 0, 0)))
    return msgs


def _write(path, text, encoding="cp866"):
    with open(path, "w", encoding=encoding) as f:
        f.write(text)


def write_settings(node, extra=""):
    _write(node.cfg, "\n".join([
        "; Marlgate main settings for the news node",
        f"NNTPPort {node.port}",
        "NNTPLogFileName nntp.log",
        "NNTPLogLevel 1",
        "ThreadTimeout 60",
        "ThreadCacheSize 8",
        f"Address {NODE}",
        # Packets come from the uplink as far as the tosser is concerned: crashmail takes
        # echomail only from a node the area is exported to, never from the node itself.
        f"PktOrigAddress {UPLINK}",
        f"AreasCfg {node.areas_cfg}",
        f"UsersCfg {node.users_cfg}",
        f"PktDir {node.pktdir}",
        f"PostFlag {os.path.join(node.root, 'toss.now')}",
        "Origin Marlgate news node",
        "FTNDomain fidonet.org",
    ]) + "\n" + extra)


DESCRIPTIONS = {"RU.FIDONET": "Русская эха", "EN.FIDONET": "English echo", "SQ.ARCHIVE": "Архив (Squish)"}
GROUP_CODES = "ABCDEFGH"


def _tosser_node(root, build_dir, jam, squish, areas):
    """The JAM echoes, and with crashmail's own areas the would-be Squish echoes as *.MSG
    echoes, all tossed by crashmail; the prefs carry each area's description and group."""
    tags = list(jam) + list(squish)
    details = {tag: (DESCRIPTIONS.get(tag, tag), GROUP_CODES[i % len(GROUP_CODES)])
               for i, tag in enumerate(tags)}
    if areas != "squish" and "SQ.ARCHIVE" in details:
        details["SQ.ARCHIVE"] = ("Архив (*.MSG)", details["SQ.ARCHIVE"][1])
    cm_areas = list(jam) + [(tag, "MSG") for tag in squish] if areas != "squish" else list(jam)
    if areas != "squish":
        cm_areas.append(("PASS.THROUGH", ""))
    cm = crashmail_node.make_node(root, areas=cm_areas, aka=NODE, uplink=UPLINK, details=details)
    tossed = {**jam, **squish} if areas != "squish" else jam
    for tag, msgs in tossed.items():
        toss_jam(cm, build_dir, tag, msgs)
    return cm, details


def _write_fidoconfig(node, cm, jam, details):
    """A fidoconfig that keeps its echo areas in a second, included file."""
    os.makedirs(os.path.join(node.root, "fido"), exist_ok=True)
    _write(node.areas_cfg, "\n".join([
        "# fidoconfig of the news node",
        f"Address {NODE}",
        "Sysop Node Keeper",
        f"NetmailArea NETMAIL {cm.netmail} -b Msg -d \"Netmail\"",
        f"BadArea BAD {cm.bad} -b Jam",
        "include fido/echoareas.cfg",
    ]) + "\n")
    lines = ["# echo areas", "EchoAreaDefaults -b Jam -dupeCheck move"]
    for tag, base in cm.bases.items():
        if tag in ("BAD", "DUPES"):
            continue
        fmt = "" if tag in jam else " -b Msg"
        desc, group = details[tag]
        lines.append(f'EchoArea {tag} {base}{fmt} -d "{desc}" -g {group} {UPLINK}')
    lines.append("EchoArea PASS.THROUGH Passthrough")
    _write(os.path.join(node.root, "fido", "echoareas.cfg"), "\n".join(lines) + "\n")


def make_news_node(root, build_dir, port=0, profile="test", jam=None, squish=None, areas="squish"):
    """profile "demo": every reader may use every group, in UTF-8. "test": anonymous readers get
    groups A (read and post) and B (read only), logged-in users their own rights.
    areas: which areas file the gateway reads: "squish" (its own areas.cfg), "crashmail"
    (crashmail.prefs) or "fidoconfig"."""
    root = os.path.abspath(root)
    jam = jam if jam is not None else {"RU.FIDONET": russian_echo(), "EN.FIDONET": english_echo()}
    squish = squish if squish is not None else {"SQ.ARCHIVE": squish_echo()}
    cm, details = _tosser_node(root, build_dir, jam, squish, areas)
    if areas != "squish":
        areas_cfg = cm.prefs if areas == "crashmail" else os.path.join(root, "config")
        node = NewsNode(root=root, cfg=os.path.join(root, "marlgate.cfg"), areas_cfg=areas_cfg,
                        users_cfg=os.path.join(root, "users.cfg"), pktdir=os.path.join(root, "in"),
                        port=port, jam={t: cm.bases[t] for t in jam}, squish={},
                        messages={**jam, **squish}, crashmail=cm,
                        msg={t: cm.bases[t] for t in squish})
        if areas == "fidoconfig":
            _write_fidoconfig(node, cm, jam, details)
        _write_users_and_settings(node, profile)
        return node
    sq_paths = {}
    for tag, msgs in squish.items():
        base = os.path.join(root, "msg", tag.replace(".", "_").lower())
        write_squish(build_dir, base, msgs)
        sq_paths[tag] = base
    node = NewsNode(root=root, cfg=os.path.join(root, "marlgate.cfg"), areas_cfg=os.path.join(root, "areas.cfg"),
                    users_cfg=os.path.join(root, "users.cfg"), pktdir=os.path.join(root, "in"), port=port,
                    jam=dict(cm.bases), squish=sq_paths, messages={**jam, **squish}, crashmail=cm)
    lines = ["; Squish-style areas file: the tosser's echo areas",
             f"NetArea NETMAIL {cm.netmail}", f"BadArea BAD {cm.bad} -j"]
    for tag in list(jam) + list(squish):
        path, flag = (cm.bases[tag], "-j") if tag in jam else (sq_paths[tag], "-$")
        desc, group = details[tag]
        lines.append(f'EchoArea {tag} {path} {flag} -$g{group} -$n"{desc}"')
    lines.append("EchoArea PASS.THROUGH Passthrough -0")
    _write(node.areas_cfg, "\n".join(lines) + "\n")
    _write_users_and_settings(node, profile)
    return node


def _write_users_and_settings(node, profile):
    _write(node.users_cfg, "\n".join([
        "; link ADDRESS ~name #password $groups $-read-only-groups &code-page",
        'link 2:5020/9999.1 ~"Ivan Petrov" #secret $ABC &ANSI',
        'link 2:5020/9999.2 ~reader #reader $AB',
    ]) + "\n")
    if profile == "demo":
        write_settings(node, "DefaultGroups *\nDefaultCodePage UTF-8\n")
    else:
        write_settings(node, "DefaultGroups AB\nDefaultROGroups B\n")


def big_node(root, build_dir, count, port=0):
    """One JAM echo (crashmail) and one Squish echo of `count` messages each, plus a small
    third area, for the benchmarks."""
    def msgs(prefix, serial_base):
        out = []
        start = datetime.datetime(2026, 1, 1, 0, 0, 0)
        for n in range(1, count + 1):
            body = [f"Benchmark message {n} of {count}.", "",
                    "The quick brown fox jumps over the lazy dog. " * 2,
                    "Съешь же ещё этих мягких французских булок, да выпей чаю.",
                    "> quoted line from an earlier message", "", "-- bench"]
            out.append(Msg(f"Author {n % 97}", "All", f"{prefix} subject {n}", body,
                           msgid=f"{UPLINK} {serial_base + n:08x}", date=start + datetime.timedelta(minutes=n),
                           seenby=["SEEN-BY: 5020/1 9999"] if prefix == "squish" else []))
        return out
    return make_news_node(root, build_dir, port=port, profile="demo",
                          jam={"FIDO.BIG": msgs("jam", 0x10000000), "FIDO.SMALL": english_echo()},
                          squish={"FIDO.BIGSQ": msgs("squish", 0x20000000)})


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("what", choices=["make", "big"])
    p.add_argument("root")
    p.add_argument("build")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--profile", default="test")
    p.add_argument("--count", type=int, default=20000)
    p.add_argument("--areas", default="squish", choices=["squish", "crashmail", "fidoconfig"])
    a = p.parse_args(argv[1:])
    if a.what == "make":
        node = make_news_node(a.root, a.build, port=a.port, profile=a.profile, areas=a.areas)
    else:
        node = big_node(a.root, a.build, a.count, port=a.port)
    print(node.cfg)
    for tag, path in {**node.jam, **node.squish, **node.msg}.items():
        if tag in node.messages:
            print(f"{tag} {path} {len(node.messages[tag])}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
