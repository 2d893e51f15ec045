"""A node whose netmail folder is filled by the real tosser, served by the real
marlgate's POP3 service: for the end-to-end tests and the POP3 benchmark.

    node = make_pop3_node("/tmp/node", BUILD, standard_letters())
    host = Host(node, BUILD); host.start()      ... POP3 on 127.0.0.1:host.port ...
    host.stop()

The node is 2:5020/9999 with its points Ivan (.1, KOI8-R) and Petr (.2, ANSI) and
its sysop Keeper (the node itself, OEM). Letters are written with the packet writer
(tests/e2e/ftnpkt_tool) in CP866 and tossed by crashmail into the *.MSG netmail folder.
"""

import os
import subprocess
import sys
from dataclasses import dataclass, field

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crashmail_node  # noqa: E402
from e2e_support import esc, start_host, stop_host  # noqa: E402

NODE = "2:5020/9999"
UPLINK = "2:5020/1"
USERS = {"Ivan": ("ivanpw", NODE + ".1"), "Petr": ("petrpw", NODE + ".2"), "Keeper": ("keeperpw", NODE)}
HOLD = 0x0200
FILE_ATTACH = 0x0010


@dataclass
class Letter:
    to: str                 # the user it is for (a key of USERS), or a name
    subj: str
    body: list
    dest: str = ""          # default: the user's address
    frm: str = "Vasya Pupkin"
    orig: str = UPLINK
    attr: int = 0
    kludges: list = field(default_factory=list)  # "NAME VALUE" after INTL/MSGID
    trail: list = field(default_factory=list)    # trailing kludges (Via lines)
    msgid: bool = True
    serial: int = 0

    def describe(self):
        dest = self.dest or USERS[self.to][1]
        lines = ["msg", "from=" + esc(self.frm), "to=" + esc(self.to), "subj=" + esc(self.subj),
                 "orig=" + self.orig, "dest=" + dest, "attr=%d" % self.attr,
                 "date=2026-12-%02d %02d:%02d:%02d" % (1 + self.serial % 27, self.serial // 3600 % 24,
                                                        self.serial // 60 % 60, self.serial % 60),
                 "kludge=INTL %s %s" % (dest.split(".")[0], self.orig.split(".")[0])]
        if self.msgid:
            lines.append("kludge=MSGID: %s %08x" % (self.orig, 0x5a000000 + self.serial))
        lines += ["kludge=" + esc(k) for k in self.kludges]
        lines += ["body=" + esc(b) for b in self.body]
        lines += ["trail=" + esc(t) for t in self.trail]
        return "\n".join(lines)


def standard_letters():
    """Letters for both points, the node, held ones, file attaches, REPLYADDR,
    REPLY, trailing Via lines, Cyrillic text and a body line "."."""
    return [
        Letter("Ivan", "Привет, Иван", ["Привет!", ".", ".hidden dot", "Пока."]),
        Letter("Ivan", "With replyaddr", ["Reply to me by mail"],
               kludges=["REPLYADDR: vasya@example.com", "REPLY: 2:5020/9999.1 0badf00d"],
               trail=["Via 2:5020/1 @20261201.100000 crashmail", "Via 2:5020/9999 @20261201.100001"]),
        Letter("Ivan", "Held for Ivan", ["not yet"], attr=HOLD),
        Letter("Ivan", "C:\\FILES\\report.txt", ["the report"], attr=FILE_ATTACH),
        Letter("Ivan", "/etc/passwd", ["give me"], attr=FILE_ATTACH),
        Letter("Ivan", "No msgid", ["anonymous"], msgid=False),
        Letter("Ivan", "Other zone", ["not for Ivan"], dest="1:5020/9999.1"),
        Letter("Petr", "Для Петра", ["Текст для Петра"]),
        Letter("Keeper", "For the node", ["sysop mail"]),
    ]


@dataclass
class Pop3Node:
    root: str
    cfg: str
    users: str
    netmail: str
    trash: str
    files: str
    crash: object
    letters: list


def write_packet(node, build_dir, letters, first_serial):
    tool = os.path.join(build_dir, "tests", "e2e", "ftnpkt_tool")
    for i, letter in enumerate(letters):
        letter.serial = first_serial + i
    desc = "\n".join([f"packet orig={UPLINK} dest={NODE}"] + [m.describe() for m in letters] + ["end", ""])
    subprocess.run([tool, "write", node.crash.inbound], input=desc.encode("latin-1"),
                   capture_output=True, check=True)


def toss(node, build_dir, letters):
    """Writes the letters into one packet and has crashmail toss it."""
    write_packet(node, build_dir, letters, len(node.letters) + 1)
    node.letters += letters
    result = crashmail_node.toss(node.crash)
    c = result.counters
    if c.get("Imported messages") != len(letters) or c.get("Bad messages") or c.get("Duplicate messages"):
        raise RuntimeError("crashmail did not import every letter: %s\n%s" % (c, result.output))


def write_settings(node, extra=""):
    with open(node.cfg, "w", encoding="ascii") as f:
        f.write("\n".join([
            f"Address {NODE}", "POP3Port 0", f"POP3MailBox {node.netmail}",
            f"POP3TrashFolder {node.trash}", f"UsersCfg {node.users}",
            f"POP3LogFileName {os.path.join(node.root, 'pop3.log')}", "POP3LogLevel 4",
            "POP3HoldFlagsMask 0x0200", f"POP3AttachPath {node.files}", "ThreadCacheSize 4",
        ]) + "\n" + extra)


def make_pop3_node(root, build_dir, letters, extra_users=()):
    crash = crashmail_node.make_node(os.path.join(root, "fido"), areas=[])
    node = Pop3Node(root=os.path.abspath(root), cfg=os.path.join(root, "marlgate.cfg"),
                    users=os.path.join(root, "users.cfg"), netmail=crash.netmail,
                    trash=os.path.join(root, "trash"), files=os.path.join(root, "files"), crash=crash,
                    letters=[])
    os.makedirs(node.files, exist_ok=True)
    with open(os.path.join(node.files, "report.txt"), "wb") as f:
        f.write(b".starts with a dot\nsecond line\n" + bytes(range(256)))
    with open(node.users, "w", encoding="ascii") as f:
        f.write("link 2:5020/9999.1 ~Ivan #ivanpw\n"
                "link 2:5020/9999.2 ~Petr #petrpw &ANSI\n"
                "link 2:5020/9999 ~Keeper #keeperpw &OEM\n" + "".join(extra_users))
    write_settings(node)
    if letters:
        toss(node, build_dir, letters)
    return node


class Host:
    """The real marlgate with MgsPOP3 started."""

    def __init__(self, node, build_dir):
        self.node = node
        self.exe = os.path.join(build_dir, "bin", "marlgate")
        self.proc = None
        self.port = 0

    def start(self):
        self.proc, self.port = start_host(self.exe, self.node.cfg, "MgsPOP3",
                                          stderr=subprocess.DEVNULL)

    def stop(self):
        stop_host(self.proc)


def main(argv):
    """pop3_node.py make ROOT BUILD_DIR: the node with the standard letters (for Perl)."""
    if len(argv) == 4 and argv[1] == "make":
        make_pop3_node(argv[2], argv[3], standard_letters())
        return 0
    sys.stderr.write(main.__doc__ + "\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
