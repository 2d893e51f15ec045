"""Bases written by the real tosser read back field for field.

Packets with CP866 text and replies are written with the packet writer and tossed by
crashmail one packet at a time into one JAM echo area (so the base is opened again and
again, which is when crashmail leaves garbage in the JAM base header), into a *.MSG
echo area and into the netmail folder. `mgutil dump-base` then reads every base as the
gateways do, and each record must carry exactly what was written: names, subject,
addresses, date, message number, kludges and text lines.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crashmail_node  # noqa: E402
from e2e_support import check, esc, failures  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
TOOL = os.path.join(BUILD, "tests", "e2e", "ftnpkt_tool")
MGUTIL = os.path.join(BUILD, "bin", "mgutil")

UPLINK = "2:5020/1"
NODE = "2:5020/9999"

def oem(text):
    return text.encode("cp866")


class Msg:
    def __init__(self, area, n, frm, to, subj, orig, body, reply=None, dest=NODE):
        self.area, self.n = area, n
        self.frm, self.to, self.subj = oem(frm), oem(to), oem(subj)
        self.orig, self.dest = orig, dest
        self.body = [oem(line) for line in body]
        self.msgid = f"{orig} 6b3e{n:04x}"
        self.reply = reply
        self.date = (2026, 12, 1 + n % 27, 10, n % 60, (2 * n) % 60)

    @property
    def ftsc_date(self):
        y, mo, d, h, mi, s = self.date
        return "%02d Dec %02d  %02d:%02d:%02d" % (d, y % 100, h, mi, s)

    def describe(self):
        y, mo, d, h, mi, s = self.date
        lines = ["msg", "from=" + esc(self.frm), "to=" + esc(self.to), "subj=" + esc(self.subj),
                 "date=%04d-%02d-%02d %02d:%02d:%02d" % self.date, "orig=" + self.orig,
                 "dest=" + self.dest]
        if self.area:
            lines.append("kludge=AREA: " + self.area)
        else:
            lines.append(f"kludge=INTL {self.dest} {self.orig.split('.')[0]}")
        lines.append("kludge=MSGID: " + self.msgid)
        if self.reply:
            lines.append("kludge=REPLY: " + self.reply)
        lines.append("kludge=PID: Marlgate 0.1")
        lines += ["body=" + esc(b) for b in self.body]
        lines += ["tear=Marlgate 0.1", "origin=Marlgate test"]
        return "\n".join(lines)


def packet(msgs):
    return "\n".join([f"packet orig={UPLINK} dest={NODE}"] + [m.describe() for m in msgs] + ["end", ""])


def toss(node, msgs):
    subprocess.run([TOOL, "write", node.inbound], input=packet(msgs), capture_output=True, text=True,
                   check=True)
    result = crashmail_node.toss(node)
    c = result.counters
    check(c.get("Imported messages") == len(msgs) and c.get("Bad messages") == 0
          and c.get("Duplicate messages") == 0, f"crashmail imported all {len(msgs)}: {c}")


def dump(kind, path, *extra):
    out = subprocess.run([MGUTIL, "dump-base", "--charset", "none", "--text", kind, path, *extra],
                         capture_output=True)
    check(out.returncode == 0, f"dump-base {kind} {path}: {out.stderr!r}")
    records = []
    for line in out.stdout.split(b"\n"):
        if line.startswith(b"Record: "):
            records.append({"Kludge": [], "|": []})
        elif line.startswith(b"  | ") or line == b"  |":
            records[-1]["|"].append(line[4:])
        elif line.startswith(b"  ") and b": " in line:
            key, _, value = line[2:].partition(b": ")
            if key == b"Kludge":
                records[-1]["Kludge"].append(value)
            else:
                records[-1][key.decode()] = value
    return records


def check_record(label, rec, m, kludges_shown, stamps=False, addresses=True):
    want = {"From": m.frm, "To": m.to, "Subj": m.subj, "FTSC_date": m.ftsc_date.encode()}
    if stamps:
        want.update({"DateWritten": b"%04d-%02d-%02d" % m.date[:3],
                     "TimeWritten": b"%02d:%02d:%02d" % m.date[3:]})
    z, rest = m.orig.split(":")
    net, rest = rest.split("/")
    node, _, point = rest.partition(".")
    if addresses:
        want.update({"OrigZone": z.encode(), "OrigNet": net.encode(), "OrigNode": node.encode(),
                     "OrigPoint": (point or "0").encode()})
    else:  # crashmail stores echomail *.MSG headers without addresses
        want.update({"OrigZone": b"0", "OrigNet": b"0", "OrigNode": b"0", "DestNode": b"0"})
    for key, value in want.items():
        check(rec.get(key) == value, f"{label}: {key} = {rec.get(key)!r}, want {value!r}")
    for k in kludges_shown:
        check(k in rec["Kludge"], f"{label}: kludge {k!r} in {rec['Kludge']}")
    text = rec["|"]
    check(text[:len(m.body)] == [b.replace(b"\\", b"\\x5c") for b in m.body],
          f"{label}: text starts with the body: {text[:len(m.body)]} vs {m.body}")
    check(b"--- Marlgate 0.1" in text, f"{label}: tear line in {text}")
    four_d = m.orig[:-2] if m.orig.endswith(".0") else m.orig
    check(b" * Origin: Marlgate test (" + four_d.encode() + b")" in text, f"{label}: origin line in {text}")
    check(int(rec.get("TextLines", b"-1")) >= len(m.body) + 2, f"{label}: line count {rec.get('TextLines')}")


def main():
    for exe in (TOOL, MGUTIL, crashmail_node.CRASHMAIL):
        if not os.path.exists(exe):
            print("missing", exe)
            return 1
    work = tempfile.mkdtemp(prefix="mg-msgbase-")
    try:
        return run(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(work):
    node = crashmail_node.make_node(work, areas=["SU.GENERAL", ("SU.MSGECHO", "MSG")], aka=NODE,
                                    uplink=UPLINK)
    names = ["Иван Петров", "Пётр Сидоров", "Node Keeper", "Ольга"]
    echo = []
    for n in range(1, 10):
        frm, to = names[n % 4], names[(n + 1) % 4] if n % 3 else "All"
        reply = echo[-1].msgid if n % 2 == 0 else None
        body = [f"Сообщение номер {n}.", "", "Съешь же ещё этих мягких французских булок.",
                "> цитата", "Backslash \\ and tab-free ASCII."]
        echo.append(Msg("SU.GENERAL", n, frm, to, ("Re: " if reply else "") + f"Тема {n}",
                        f"{UPLINK}.{n % 3}" if n % 3 else UPLINK, body, reply))
    # One packet per toss: crashmail opens the base again each time.
    for chunk in (echo[0:3], echo[3:5], echo[5:6], echo[6:9]):
        toss(node, chunk)

    jam = node.bases["SU.GENERAL"]
    with open(jam + ".jhr", "rb") as f:
        active = struct.unpack("<I", f.read(16)[12:16])[0]
    print(f"JAM base header claims {active} active messages; {len(echo)} were tossed")
    records = dump("jam", jam)
    check(len(records) == len(echo), f"JAM records: {len(records)}, want {len(echo)}")
    for i, (rec, m) in enumerate(zip(records, echo)):
        label = f"JAM #{i + 1}"
        check(rec.get("MsgNo") == str(i + 1).encode(), f"{label}: MsgNo {rec.get('MsgNo')}")
        check(rec.get("MsgID") == str(i + 1).encode(), f"{label}: MsgID {rec.get('MsgID')}")
        shown = [f"MSGID: {m.msgid}".encode(), b"PID: Marlgate 0.1"]
        check_record(label, rec, m, shown, stamps=True)
        # crashmail keeps REPLY only as its REPLYID subfield; it comes back as the REPLY kludge.
        replies = [k for k in rec["Kludge"] if k.startswith(b"REPLY:")]
        want = [f"REPLY: {m.reply}".encode()] if m.reply else []
        check(replies == want, f"{label}: REPLY kludges {replies}, want {want}")
    part = dump("jam", jam, "4", "5")
    check([r.get("MsgNo") for r in part] == [b"4", b"5"], f"range 4..5: {[r.get('MsgNo') for r in part]}")

    # The same kind of traffic into a *.MSG echo area and the netmail folder.
    msg_echo = [Msg("SU.MSGECHO", 20 + n, names[n], "All", f"Папка {n}", UPLINK, [f"Текст {n}", "конец"],
                    reply=f"{UPLINK} 6b3e0001" if n == 1 else None) for n in range(3)]
    netmail = [Msg(None, 30 + n, names[n], "Node Keeper", f"Нетмейл {n}", f"{UPLINK}.{n}",
                   [f"Личное {n}"]) for n in range(2)]
    toss(node, msg_echo)
    toss(node, netmail)
    for label, folder, msgs in (("MSG echo", node.bases["SU.MSGECHO"], msg_echo),
                                ("netmail", node.netmail, netmail)):
        records = dump("msg", folder)
        if label == "netmail":
            records = [r for r in records if r.get("FileName") != b"00000001"]  # high-water mark
        check(len(records) == len(msgs), f"{label}: {len(records)} records, want {len(msgs)}")
        for rec, m in zip(records, msgs):
            shown = [f"MSGID: {m.msgid}".encode(), b"PID: Marlgate 0.1"]
            if m.reply:
                shown.append(f"REPLY: {m.reply}".encode())
            check_record(f"{label} {rec.get('FileName')}", rec, m, shown, addresses=label == "netmail")
            if label == "netmail":
                check(rec.get("DestNode") == b"9999", f"{label}: DestNode {rec.get('DestNode')}")

    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
