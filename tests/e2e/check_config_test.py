#!/usr/bin/env python3
"""mgutil check-config on the shipped samples and on broken copies of them:
what it prints, its exit codes and its error texts."""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

BUILD = os.environ.get("MG_BUILD_DIR", "build/dev")
SOURCE = os.environ.get("MG_SOURCE_DIR", ".")
MGUTIL = os.path.join(BUILD, "bin", "mgutil")
DIST = os.path.join(SOURCE, "dist")

failures = []
checks = 0


def check(label, condition, detail=""):
    global checks
    checks += 1
    if not condition:
        failures.append(f"{label}: {detail}")


def run(*args, exe=MGUTIL):
    p = subprocess.run([exe, *args], capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def fastecho_file(areas, count=None):
    """Header of 4644 bytes (node count at 6, area count at 8, node record
    size at 4638, extra size at 4640), then 190-byte area records."""
    header = bytearray(4644)
    struct.pack_into("<HH", header, 6, 0, len(areas) if count is None else count)
    struct.pack_into("<Hi", header, 4638, 0, 0)
    body = bytearray()
    for tag, path, desc, group, fmt in areas:
        rec = bytearray(190)
        rec[0:len(tag)] = tag
        struct.pack_into("<H", rec, 52, 0x4000)
        rec[61] = group
        rec[62] = fmt
        rec[82:82 + len(path)] = path
        rec[138:138 + len(desc)] = desc
        body += rec
    return bytes(header + body)


def main():
    # The samples as shipped.
    code, out, err = run("check-config", os.path.join(DIST, "marlgate.cfg"))
    check("samples: exit 0", code == 0, f"{code} {err}")
    check("samples: no errors", err == "", err)
    for part in [
        "NNTPPort                 = 119\n",
        "SMTPPort                 = 25\n",
        "POP3Port                 = 110\n",
        "Address                  = \"2:5020/9999\"\n",
        "EnableWshSupport         = off (default)\n",
        "SMTPAuthRequired         = on\n",
        "TearLine                 = \"\" (default)\n",
        "FTNDomain                = \"fidonet.org\"\n",
        "  TWITIPADDR 192.0.2.*\n",
        "  IsIpValid: Lua \"/etc/marlgate/hooks.lua\" CheckIp(REMOTE_IP)",
        "  3 user(s)\n",
        "2:5020/9999.1        name=\"Guest User\" groups=\"AB\" read-only=\"B\" codepage=\"ANSI\"\n",
        "name=\"Sysop\" groups=\"ABC\"",
        "name=\"\xc8\xe2\xe0\xed \xcf\xe5\xf2\xf0\xee\xe2\"",  # CP1251 bytes, as written
        "(Squish-style, from AreasCfg)\n  4 echo, 1 net, 1 local area(s)\n",
        "echo  FIDO.CHAT                path=\"/var/spool/fido/jam/chat\" type=JAM group=A "
        "passthrough=no description=\"Chat about everything\"\n",
        "echo  RU.TRANSIT               path=\"\" type=none(Squish) group=A passthrough=yes",
        "bad   BAD_MAIL ",
        "dupe  DUPES ",
        "Configuration OK\n",
    ]:
        check("samples: prints " + repr(part), part in out, out)
    check("samples: no ignored lines", "Ignored lines" not in out, out)
    for secret in ["guest-pw", "S3cr$t#2", "#pass"]:
        check("samples: password hidden " + secret, secret not in out)

    with tempfile.TemporaryDirectory() as tmp:
        for name in ["marlgate.cfg", "users.cfg", "areas.cfg"]:
            shutil.copy(os.path.join(DIST, name), tmp)
        main_cfg = os.path.join(tmp, "marlgate.cfg")
        sample = open(main_cfg, "rb").read()

        # The default file: marlgate.cfg beside the binary.
        shutil.copy(MGUTIL, os.path.join(tmp, "mgutil"))
        code, out, err = run("check-config", exe=os.path.join(tmp, "mgutil"))
        check("default file: exit 0", code == 0, err)
        check("default file: read beside the binary",
              f"Main settings file: {main_cfg}\n" in out, out)

        # A users file that is missing: the reader's own text, exit 1.
        os.rename(os.path.join(tmp, "users.cfg"), os.path.join(tmp, "users.bak"))
        code, out, err = run("check-config", main_cfg)
        users = os.path.join(tmp, "users.cfg")
        check("missing users: exit 1", code == 1, str(code))
        check("missing users: text", err == f"check-config: Unable open file '{users}'\n", err)
        check("missing users: areas still read", "4 echo, 1 net" in out, out)
        os.rename(os.path.join(tmp, "users.bak"), users)

        # Users file replaced by a folder.
        os.rename(users, users + ".bak")
        os.mkdir(users)
        code, out, err = run("check-config", main_cfg)
        check("users folder: text", err == f"check-config: Unable open file '{users}'\n", err)
        os.rmdir(users)
        os.rename(users + ".bak", users)

        # FastEcho areas: a good file, then a truncated and a lying one.
        fe = os.path.join(tmp, "fastecho.cfg")
        fe_main = sample.replace(b"AreasCfg ", b";AreasCfg ").replace(
            b";FastechoCfg     /fido/fastecho.cfg", b"FastechoCfg fastecho.cfg")
        open(main_cfg, "wb").write(fe_main)
        good = fastecho_file([(b"FE.ECHO", b"/fido/fe/echo", b"Echo", 2, 0x03),
                              (b"FE.NET", b"/fido/fe/net", b"", 0, 0x12)])
        open(fe, "wb").write(good)
        code, out, err = run("check-config", main_cfg)
        check("fastecho: exit 0", code == 0, err)
        check("fastecho: chosen", "(FastEcho, from FastechoCfg)" in out, out)
        check("fastecho: echo area",
              "echo  FE.ECHO                  path=\"/fido/fe/echo\" type=JAM group=C" in out, out)
        check("fastecho: net area", "net   FE.NET " in out, out)
        for label, data in [("truncated", good[:-10]), ("short header", good[:100]),
                            ("lying count", fastecho_file([(b"A", b"/a", b"", 0, 3)], 60000))]:
            open(fe, "wb").write(data)
            code, out, err = run("check-config", main_cfg)
            check(f"fastecho {label}: exit 1", code == 1, str(code))
            check(f"fastecho {label}: text",
                  err == f"check-config: Scan file error. Filename: {fe}\n", err)

        # Binary garbage and a very long line as the main file: read, no crash.
        rnd = random.Random(5)
        garbage = bytes(rnd.randrange(256) for _ in range(300000))
        open(main_cfg, "wb").write(garbage + b"\nNNTPPort 4119\n" + b"Origin " + b"x" * 20000 + b"\n")
        code, out, err = run("check-config", main_cfg)
        check("garbage: no crash", code in (0, 1), str(code))
        check("garbage: key after garbage", "NNTPPort                 = 4119\n" in out, out[:2000])
        check("garbage: long value cut at 4095 bytes",
              "Origin                   = \"" + "x" * 4088 + "\"\n" in out, "")

        # No main file at all.
        missing = os.path.join(tmp, "none.cfg")
        code, out, err = run("check-config", missing)
        check("missing main: exit 1", code == 1, str(code))
        check("missing main: text", err == f"check-config: Unable open file '{missing}'\n", err)
        check("missing main: nothing printed", out == "", out)

    # Command line.
    code, out, err = run()
    check("no command: exit 2", code == 2 and "check-config" in err, err)
    code, out, err = run("frobnicate")
    check("unknown command: exit 2", code == 2 and "unknown command 'frobnicate'" in err, err)
    code, out, err = run("check-config", "a", "b")
    check("two files: usage", code == 2 and err == "usage: mgutil check-config [FILE]\n", err)
    code, out, err = run("--help")
    check("help: exit 0", code == 0 and "check-config [FILE]" in out, out)

    for f in failures:
        print("FAIL", f[:3000])
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
