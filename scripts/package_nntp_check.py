#!/usr/bin/env python3
"""Logs in to the installed host over NNTP with the hashed and the clear
password of the package test's users file, and is refused a wrong one."""
import sys
import time
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import nntplib

host, port = sys.argv[1], int(sys.argv[2])


def connect():
    end = time.time() + 20
    while True:
        try:
            return nntplib.NNTP(host, port, readermode=False, timeout=10)
        except OSError:
            if time.time() > end:
                raise
            time.sleep(0.1)


failures = []
for user, password, granted in [
    ("hashed", "h4shed pass", True),
    ("clear", "clear-pass", True),
    ("hashed", "h4shed", False),
    ("clear", "Clear-pass", False),
]:
    with connect() as s:
        try:
            s.login(user, password, usenetrc=False)
            ok = True
        except nntplib.NNTPError:
            ok = False
        if ok:
            s.group("TEST.AREA")
    if ok != granted:
        failures.append(f"{user} / {'right' if granted else 'wrong'} password: login {'granted' if ok else 'refused'}")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
