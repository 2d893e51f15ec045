"""Reads the netmail a tosser filed into a *.MSG folder: the FTS-0001 stored header
(190 bytes) and the text, split into kludges, text lines, tear and origin lines and
trailing kludges. Used by the mail end-to-end test and the mail benchmark."""

import glob
import os
import struct
from dataclasses import dataclass, field


@dataclass
class Netmail:
    path: str
    frm: bytes
    to: bytes
    subj: bytes
    date: bytes
    dest: tuple  # zone, net, node, point as the header holds them
    orig: tuple
    attr: int
    kludges: list = field(default_factory=list)   # (name, value) in order, bytes
    lines: list = field(default_factory=list)     # text lines, bytes
    text: bytes = b""

    def kludge(self, name):
        for k, v in self.kludges:
            if k == name:
                return v
        return None


def _field(raw):
    return raw.split(b"\0", 1)[0]


def read_msg(path):
    with open(path, "rb") as f:
        data = f.read()
    frm, to, subj, date = data[0:36], data[36:72], data[72:144], data[144:164]
    (_, dnode, onode, _, onet, dnet, dzone, ozone, dpoint, opoint, _, attr, _) = struct.unpack(
        "<13H", data[164:190])
    text = data[190:].split(b"\0", 1)[0]
    m = Netmail(path, _field(frm), _field(to), _field(subj), _field(date),
                (dzone, dnet, dnode, dpoint), (ozone, onet, onode, opoint), attr, text=text)
    for line in text.replace(b"\r\n", b"\r").split(b"\r"):
        if line.startswith(b"\x01"):
            name, _, value = line[1:].partition(b" ")
            m.kludges.append((name, value))
        else:
            m.lines.append(line)
    return m


def read_folder(folder):
    """Every netmail of the folder by number, without crashmail's high-water mark (1.msg)."""
    paths = glob.glob(os.path.join(folder, "*.msg")) + glob.glob(os.path.join(folder, "*.MSG"))
    numbered = sorted((int(os.path.basename(p).split(".")[0]), p) for p in paths
                      if os.path.basename(p).split(".")[0].isdigit())
    return [read_msg(p) for n, p in numbered if n != 1 or os.path.getsize(p) > 190]
