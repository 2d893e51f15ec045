"""Packets written by the packet writer toss cleanly with the real tosser crashmail.

Echomail for two areas and netmail to a node and to a point, with MSGID, REPLY,
PID, FMPT/TOPT, INTL, Via, CP866 text and a quoted tear line, origin line and
SEEN-BY defused before packing. crashmail must import every message (no bad,
no duplicate), the netmail *.MSG files must carry what we wrote (read back with
the message class), and a second toss of the same packets must be caught as
duplicates by the MSGIDs. The packet password reaches crashmail: right one
tossed, wrong one refused.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crashmail_node  # noqa: E402
from e2e_support import check, esc, failures  # noqa: E402

BUILD = os.environ.get("MG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/dev"))
TOOL = os.path.join(BUILD, "tests", "e2e", "ftnpkt_tool")

UPLINK = "2:5020/1"
NODE = "2:5020/9999"


IVAN = esc("Иван Петров")
HELLO = esc("Привет всем")
TEXT = esc("Съешь же ещё этих мягких французских булок.")

ECHO = f"""
packet orig={UPLINK} dest={NODE}
msg
from={IVAN}
to=All
subj={HELLO}
date=2026-12-15 10:11:12
orig={UPLINK}
dest={NODE}
kludge=AREA: SU.GENERAL
kludge=MSGID: {UPLINK} 6b3e1001
kludge=REPLY: 2:5020/50 5a000001
kludge=PID: Marlgate 0.1
kludge=CHRS: CP866 2
body={TEXT}
body=
body=> --- GoldED+/LNX 1.1.5
body=>  * Origin: Somewhere else (2:5020/50)
body=SEEN-BY: 5020/50 51
invalidate
tear=Marlgate 0.1
origin=Marlgate test gateway
msg
from=Node Keeper
to={IVAN}
subj=Re: {HELLO}
date=2026-12-15 10:11:13
orig={UPLINK}.5
dest={NODE}
kludge=AREA: SU.TEST
kludge=MSGID: {UPLINK}.5 6b3e1002
kludge=PID: Marlgate 0.1
body=Second area, from a point.
tear=Marlgate 0.1
origin=Marlgate test gateway
end
"""

NETMAIL = f"""
packet orig={UPLINK} dest={NODE}
msg
from={IVAN}
to=Node Keeper
subj=Netmail to the node
date=2026-12-15 10:20:00
attr=0x0001
orig={UPLINK}.5
dest={NODE}
kludge=INTL {NODE} {UPLINK}
kludge=MSGID: {UPLINK}.5 6b3e1003
kludge=REPLY: {NODE} 5a000002
kludge=PID: Marlgate 0.1
body={TEXT}
body=> --- quoted tear line
tear=Marlgate 0.1
origin=Marlgate test gateway
trail=Via {UPLINK} @20261215.102000.UTC Marlgate 0.1
invalidate
msg
from=Node Keeper
to=Point User
subj=Netmail to a point
date=2026-12-15 10:21:00
attr=0x0001
orig={UPLINK}
dest={NODE}.7
kludge=INTL {NODE} {UPLINK}
kludge=MSGID: {UPLINK} 6b3e1004
kludge=PID: Marlgate 0.1
body=To the point.
tear=Marlgate 0.1
origin=Marlgate test gateway
trail=Via {UPLINK} @20261215.102100.UTC Marlgate 0.1
end
"""

def write_packets(description, outdir):
    out = subprocess.run([TOOL, "write", outdir], input=description, capture_output=True,
                         text=True, check=True)
    return out.stdout.split()


def read_msg(path):
    out = subprocess.run([TOOL, "readmsg", path], capture_output=True, text=True, check=True)
    fields = {"body": []}
    for line in out.stdout.splitlines():
        key, _, value = line.partition("=")
        if key == "body":
            fields["body"].append(value)
        else:
            fields[key] = value
    return fields


PASSWORDED = """
packet orig={uplink} dest={node} password={password}
msg
from=Node Keeper
to=All
subj=Password {password}
date=2026-12-15 11:00:00
orig={uplink}
dest={node}
kludge=AREA: SU.GENERAL
kludge=MSGID: {uplink} {serial}
body=Packet password {password}.
end
"""


def check_packet_password(work):
    """The packet password reaches crashmail: the right one tosses, a wrong one is refused."""
    node = crashmail_node.make_node(os.path.join(work, "pwnode"), areas=["SU.GENERAL"], aka=NODE,
                                    uplink=UPLINK, password="SECRET")
    for password, serial, accepted in (("SECRET", "6b3e2001", True), ("WRONG", "6b3e2002", False)):
        write_packets(PASSWORDED.format(uplink=UPLINK, node=NODE, password=password,
                                        serial=serial), node.inbound)
        result = crashmail_node.toss(node)
        print(result.log)
        if accepted:
            check(result.counters.get("Imported messages") == 1, f"password {password} tossed")
            check(not os.listdir(node.inbound), "passworded packet consumed")
        else:
            check("Wrong password" in result.log, f"password {password} refused")
            check(result.counters.get("Imported messages") == 0, "nothing imported")
            check(any(n.endswith(".bad") for n in os.listdir(node.inbound)),
                  "refused packet renamed to .bad")


def main():
    if not os.path.exists(crashmail_node.CRASHMAIL):
        print("crashmail not installed")
        return 1
    work = tempfile.mkdtemp(prefix="mg-crashmail-")
    try:
        node = crashmail_node.make_node(work, areas=["SU.GENERAL", "SU.TEST"], aka=NODE,
                                        uplink=UPLINK)
        staged = os.path.join(work, "staged")
        os.makedirs(staged)
        packets = write_packets(ECHO, staged) + write_packets(NETMAIL, staged)
        check(len(packets) == 2 and len(set(packets)) == 2, f"two packets written: {packets}")
        for p in packets:
            check(p.endswith(".pkt") and len(os.path.basename(p)) == 12, f"packet name {p}")
            shutil.copy(p, node.inbound)

        result = crashmail_node.toss(node)
        print(result.log)
        check(result.returncode == 0, f"crashmail exit code {result.returncode}")
        c = result.counters
        check(c.get("Read messages") == 4, f"read 4 messages: {c}")
        check(c.get("Imported messages") == 4, f"imported 4 messages: {c}")
        check(c.get("Bad messages") == 0, f"no bad messages: {c}")
        check(c.get("Duplicate messages") == 0, f"no duplicates: {c}")
        complaints = [line for line in result.log.splitlines()
                      if "Bad ->" not in line and ("bad" in line.lower() or line.startswith("!"))]
        check(not complaints, f"no complaint from crashmail: {complaints}")
        check(not os.listdir(node.inbound), f"inbound emptied: {os.listdir(node.inbound)}")

        # Netmail lands as *.MSG (1.msg is crashmail's high-water mark).
        msgs = {}
        for path in sorted(glob.glob(os.path.join(node.netmail, "*.msg"))):
            if os.path.basename(path) == "1.msg":
                continue
            m = read_msg(path)
            msgs[m["subj"]] = m
        check(set(msgs) == {"Netmail to the node", "Netmail to a point"},
              f"netmail subjects: {list(msgs)}")
        to_node = msgs.get("Netmail to the node", {"body": []})
        to_point = msgs.get("Netmail to a point", {"body": []})
        expect = [
            (to_node, "from", IVAN), (to_node, "to", "Node Keeper"),
            (to_node, "orignet", "5020"), (to_node, "orignode", "1"),
            (to_node, "destnet", "5020"), (to_node, "destnode", "9999"),
            (to_node, "date", "15 Dec 26  10:20:00"),
            (to_point, "from", "Node Keeper"), (to_point, "to", "Point User"),
            (to_point, "orignet", "5020"), (to_point, "orignode", "1"),
            (to_point, "destnet", "5020"), (to_point, "destnode", "9999"),
        ]
        for m, key, value in expect:
            check(m.get(key) == value, f"{m.get('subj')}: {key} = {m.get(key)!r}, want {value!r}")
        for m in (to_node, to_point):
            attr = int(m.get("attr", "0"))
            check(attr & 0x0001, f"{m.get('subj')}: Private kept (attr {attr:#x})")
            check(attr & 0x0008, f"{m.get('subj')}: crashmail set Sent (attr {attr:#x})")
        body_node = to_node["body"]
        for line in [f"\\x01INTL {NODE} {UPLINK}", "\\x01FMPT 5", f"\\x01MSGID: {UPLINK}.5 6b3e1003",
                     f"\\x01REPLY: {NODE} 5a000002", "\\x01PID: Marlgate 0.1", TEXT,
                     "> -+- quoted tear line", "--- Marlgate 0.1",
                     f" * Origin: Marlgate test gateway ({UPLINK}.5)",
                     f"\\x01Via {UPLINK} @20261215.102000.UTC Marlgate 0.1"]:
            check(line in body_node, f"netmail to node carries {line!r}: {body_node}")
        for line in ["\\x01TOPT 7", f"\\x01INTL {NODE} {UPLINK}", "To the point."]:
            check(line in to_point["body"], f"netmail to point carries {line!r}: {to_point['body']}")
        check(not any(l.startswith("\\x01FMPT") for l in to_point["body"]), "no FMPT from a node")

        # Echomail: each area's JAM base holds its message with the defused lines.
        for tag, needles in {
            "SU.GENERAL": [TEXT, "> -+- GoldED+/LNX 1.1.5", ">  + Origin: Somewhere else (2:5020/50)",
                           "SEEN+BY: 5020/50 51", f" * Origin: Marlgate test gateway ({UPLINK})"],
            "SU.TEST": ["Second area, from a point.", f" * Origin: Marlgate test gateway ({UPLINK}.5)"],
        }.items():
            jdt = node.bases[tag] + ".jdt"
            data = open(jdt, "rb").read().decode("latin-1") if os.path.exists(jdt) else ""
            for n in needles:
                raw = n.encode("latin-1").decode("unicode_escape")
                check(raw in data, f"{tag}: text carries {n!r}")
            check(data.count(" * Origin:") == 1, f"{tag}: exactly one live origin line")
            jhr = node.bases[tag] + ".jhr"
            hdr = open(jhr, "rb").read() if os.path.exists(jhr) else b""
            check(b"6b3e100" in hdr, f"{tag}: MSGID stored in the JAM header")
        bad_jdt = node.bad + ".jdt"
        check(not os.path.exists(bad_jdt) or os.path.getsize(bad_jdt) == 0, "BAD area empty")

        # The same packets again: the MSGIDs make crashmail see duplicates.
        for p in packets:
            shutil.copy(p, node.inbound)
        again = crashmail_node.toss(node)
        print(again.log)
        check(again.counters.get("Duplicate messages") == 2,
              f"echomail tossed twice is caught as duplicate: {again.counters}")
        check_packet_password(work)
    finally:
        if failures:
            print("work directory kept:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("FAILED" if failures else "OK", len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
