#!/usr/bin/env python3
"""The command lines of marlgate and mgutil as a sysop meets them: --help,
--version and unknown options with their exit codes and streams, and
mgutil passwd on a real terminal (no echo, asked twice, a hash that crypt
accepts)."""
import os
import re
import select
import subprocess
import sys
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

BUILD = os.environ.get("MG_BUILD_DIR", "build/dev")
MARLGATE = os.path.join(BUILD, "bin", "marlgate")
MGUTIL = os.path.join(BUILD, "bin", "mgutil")

failures = []


def check(label, cond, detail=""):
    if not cond:
        failures.append(f"{label}: {detail}")
        print("FAIL:", label, detail)


def run(exe, *args):
    p = subprocess.run([exe, *args], capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def command_lines():
    # (label, exe, args, exit code, stdout pattern, stderr pattern)
    rows = [
        ("marlgate --help", MARLGATE, ["--help"], 0, r"^usage: marlgate .*--version", r"^$"),
        ("marlgate -h", MARLGATE, ["-h"], 0, r"^usage: marlgate ", r"^$"),
        ("marlgate --version", MARLGATE, ["--version"], 0, r"^marlgate \d+\.\d+\.\d+\n$", r"^$"),
        ("marlgate unknown option", MARLGATE, ["--frobnicate"], 2, r"^$",
         r"^marlgate: unknown option --frobnicate\nusage: marlgate "),
        ("mgutil --help", MGUTIL, ["--help"], 0, r"^usage: mgutil .*passwd", r"^$"),
        ("mgutil --version", MGUTIL, ["--version"], 0, r"^mgutil \d+\.\d+\.\d+\n$", r"^$"),
        ("mgutil passwd --help", MGUTIL, ["passwd", "--help"], 0,
         r"^usage: mgutil passwd \[--yescrypt\|--sha512\]\n", r"^$"),
        ("mgutil check-config --help", MGUTIL, ["check-config", "--help"], 0,
         r"^usage: mgutil check-config \[FILE\]\n", r"^$"),
        ("mgutil dump-base -h", MGUTIL, ["dump-base", "-h"], 0, r"^usage: mgutil dump-base ", r"^$"),
        ("mgutil unknown option", MGUTIL, ["--frobnicate"], 2, r"^$",
         r"^mgutil: unknown option --frobnicate\nusage: mgutil "),
        ("mgutil unknown command", MGUTIL, ["frobnicate"], 2, r"^$",
         r"^mgutil: unknown command 'frobnicate'\nusage: mgutil "),
        ("mgutil without a command", MGUTIL, [], 2, r"^$", r"^usage: mgutil "),
    ]
    for label, exe, args, code, out_re, err_re in rows:
        got, out, err = run(exe, *args)
        check(label + ": exit", got == code, f"{got}")
        check(label + ": stdout", re.search(out_re, out, re.S), repr(out[:200]))
        check(label + ": stderr", re.search(err_re, err, re.S), repr(err[:200]))
    _, version, _ = run(MARLGATE, "--version")
    _, util_version, _ = run(MGUTIL, "--version")
    check("one version", version.split()[-1:] == util_version.split()[-1:], f"{version} {util_version}")


def read_until(fd, text, timeout=10.0):
    got = b""
    while text not in got:
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        got += chunk
    return got


def passwd_on_a_terminal(typed_twice, want_hash):
    master, slave = os.openpty()
    p = subprocess.Popen([MGUTIL, "passwd", "--sha512"], stdin=slave, stderr=slave,
                         stdout=subprocess.PIPE)
    os.close(slave)
    screen = read_until(master, b"Password: ")
    os.write(master, typed_twice[0].encode() + b"\n")
    screen += read_until(master, b"Again: ")
    os.write(master, typed_twice[1].encode() + b"\n")
    out, _ = p.communicate(timeout=30)
    screen += read_until(master, b"\n", timeout=1)
    os.close(master)
    return p.returncode, out.decode(), screen.decode(errors="replace")


def passwd():
    code, out, screen = passwd_on_a_terminal(("Secret pass", "Secret pass"), True)
    check("passwd: exit 0", code == 0, f"{code} {screen!r}")
    check("passwd: asked twice", "Password: " in screen and "Again: " in screen, repr(screen))
    check("passwd: no echo", "Secret" not in screen, repr(screen))
    hash_ = out.strip()
    check("passwd: SHA-512 hash", hash_.startswith("$6$"), repr(out))
    check("passwd: crypt accepts it", crypt.crypt("Secret pass", hash_) == hash_, hash_)
    check("passwd: not another", crypt.crypt("secret pass", hash_) != hash_, hash_)

    code, out, screen = passwd_on_a_terminal(("one", "two"), False)
    check("passwd differing: exit 1", code == 1, f"{code}")
    check("passwd differing: no hash", out == "", repr(out))
    check("passwd differing: says so", "the two passwords differ" in screen, repr(screen))

    # A script pipes the password in: one line, no prompt.
    p = subprocess.run([MGUTIL, "passwd"], input=b"piped pw\n", capture_output=True, timeout=30)
    hash_ = p.stdout.decode().strip()
    check("passwd piped: exit 0", p.returncode == 0, p.stderr.decode())
    check("passwd piped: no prompt", p.stderr == b"", repr(p.stderr))
    check("passwd piped: crypt accepts it", crypt.crypt("piped pw", hash_) == hash_, hash_)


def main():
    command_lines()
    passwd()
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print("command lines OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
