"""A small FTN node run by the real tosser crashmail, for end-to-end tests and the demo.

make_node() lays out a node directory (inbound, outbound, JAM echo areas, a *.MSG
netmail folder, BAD and DUPES areas) and writes one readable crashmail.prefs;
toss() runs crashmail on the inbound and returns its log and counters.

    node = make_node("/tmp/node", areas=["SU.GENERAL", "SU.TEST"])
    ... drop .pkt files into node.inbound ...
    result = toss(node)
    assert result.counters["Imported messages"] == 3

Our node is 2:5020/9999, fed by its uplink 2:5020/1 (the sender of our packets).
crashmail wants absolute paths, a PACKER line for the uplink's packer, and echomail
only from a node the area is exported to; JAM_LINK stays off (it damages headers).
"""

import os
import re
import subprocess
from dataclasses import dataclass, field

CRASHMAIL = os.environ.get("CRASHMAIL", "/usr/bin/crashmail")


@dataclass
class Node:
    root: str
    aka: str
    uplink: str
    areas: list
    prefs: str = ""
    inbound: str = ""
    outbound: str = ""
    netmail: str = ""
    bad: str = ""
    log: str = ""
    bases: dict = field(default_factory=dict)


@dataclass
class TossResult:
    returncode: int
    output: str
    log: str
    counters: dict


def _abs(*parts):
    return os.path.abspath(os.path.join(*parts))


def make_node(root, areas, aka="2:5020/9999", uplink="2:5020/1", sysop="Node Keeper",
              password="", details=None):
    """Creates the node's directories and crashmail.prefs under root; returns a Node.

    areas: echo tags (JAM bases) or (tag, "JAM" | "MSG") pairs; node.bases maps each
    tag to its base path (JAM: path without extension; MSG: the folder).
    password: the packet password the uplink's packets must carry (checked by TOSS
    unless NOSECURITY; crashmail compares it without regard to case).
    details: tag -> (description, group letter), written as the DESCRIPTION and GROUP
    lines after the area (the prefs file is in CP866, as FTN texts are).
    A format of "" gives an area without a message base (it only passes through).
    """
    node = Node(root=_abs(root), aka=aka, uplink=uplink, areas=list(areas))
    for sub in ("in", "out", "tmp", "pkttmp", "msg", "netmail"):
        os.makedirs(_abs(root, sub), exist_ok=True)
    node.inbound = _abs(root, "in")
    node.outbound = _abs(root, "out")
    node.netmail = _abs(root, "netmail")
    node.bad = _abs(root, "msg", "BAD")
    node.log = _abs(root, "crashmail.log")
    node.prefs = _abs(root, "crashmail.prefs")

    lines = [
        f'SYSOP "{sysop}"',
        f'LOGFILE "{node.log}"',
        "LOGLEVEL 3",
        f'DUPEFILE "{_abs(root, "dupes")}" 100000',
        "DUPEMODE BAD",
        f'INBOUND "{node.inbound}"',
        f'OUTBOUND "{node.outbound}"',
        f'TEMPDIR "{_abs(root, "tmp")}"',
        f'CREATEPKTDIR "{_abs(root, "pkttmp")}"',
        f'PACKETDIR "{node.outbound}"',
        f'STATSFILE "{_abs(root, "crashmail.stats")}"',
        "NOROUTE",  # import all netmail here, route none
        "IMPORTSEENBY",
        "JAM_HIGHWATER",
        '',
        f"AKA {aka}.0",
        'PACKER "ZIP" "/usr/bin/zip -j %a %f" "/usr/bin/unzip -j %a" "PK"',
        f'NODE {uplink}.0 "ZIP" "{password}" PACKNETMAIL',
        '',
        f'NETMAIL "NETMAIL" {aka}.0 MSG "{node.netmail}"',
        f'AREA "BAD" {aka}.0 JAM "{node.bad}"',
        f'AREA "DUPES" {aka}.0 JAM "{_abs(root, "msg", "DUPES")}"',
    ]
    for area in node.areas:
        tag, fmt = (area, "JAM") if isinstance(area, str) else area
        base = _abs(root, "msg", tag.replace(".", "_").lower())
        if fmt == "MSG":
            os.makedirs(base, exist_ok=True)
        if fmt:
            node.bases[tag] = base
            lines.append(f'AREA "{tag}" {aka}.0 {fmt} "{base}"')
        else:
            lines.append(f'AREA "{tag}" {aka}.0')
        lines.append(f"EXPORT %{uplink}.0")
        description, group = (details or {}).get(tag, ("", ""))
        if description:
            lines.append(f'DESCRIPTION "{description}"')
        if group:
            lines.append(f"GROUP {group}")
    with open(node.prefs, "w", encoding="cp866") as f:
        f.write("\n".join(lines) + "\n")
    return node


def parse_counters(log):
    """'Imported messages: 3' style lines of the last toss, as a dict of ints."""
    counters = {}
    for line in log.splitlines():
        for name, value in re.findall(r"([A-Z][a-z]+(?: [a-z]+)*):\s+(\d+)", line):
            counters[name] = int(value)
    return counters


def toss(node, nosecurity=False):
    """Runs 'crashmail TOSS' on the node; returns the log of this run and its counters."""
    start = os.path.getsize(node.log) if os.path.exists(node.log) else 0
    cmd = [CRASHMAIL, "SETTINGS", node.prefs, "TOSS"]
    if nosecurity:
        cmd.append("NOSECURITY")
    proc = subprocess.run(cmd, capture_output=True, text=True, errors="replace", timeout=120)
    log = ""
    if os.path.exists(node.log):
        with open(node.log, "rb") as f:
            f.seek(start)
            log = f.read().decode("latin-1")
    return TossResult(proc.returncode, proc.stdout + proc.stderr, log, parse_counters(log))


def main(argv):
    """crashmail_node.py make ROOT TAG...  |  crashmail_node.py toss ROOT (for shell scripts)."""
    import sys
    if len(argv) >= 3 and argv[1] == "make":
        node = make_node(argv[2], argv[3:])
        print(node.prefs)
        return 0
    if len(argv) == 3 and argv[1] == "toss":
        root = os.path.abspath(argv[2])
        node = Node(root=root, aka="", uplink="", areas=[], prefs=_abs(root, "crashmail.prefs"),
                    log=_abs(root, "crashmail.log"))
        result = toss(node)
        sys.stdout.write(result.log)
        bad = result.counters.get("Bad messages", 0) + result.counters.get("Duplicate messages", 0)
        return 1 if result.returncode or bad else 0
    sys.stderr.write(main.__doc__ + "\n")
    return 2


if __name__ == "__main__":
    import sys
    sys.exit(main(sys.argv))
