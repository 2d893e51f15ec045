#!/usr/bin/env python3
"""Takes docs/monitor.png: the monitor window (marlgate -Win9X) on a virtual X
server, serving the test news node, with two NNTP readers connected.

    xvfb-run -a -s "-screen 0 800x600x24" python3 scripts/monitor_picture.py [BUILD_DIR]
"""

import os
import subprocess
import sys
import tempfile
import time
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import nntplib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import news_node  # noqa: E402
from e2e_support import free_port, wait_until  # noqa: E402


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "dev"))
    out = os.path.join(ROOT, "docs", "monitor.png")
    with tempfile.TemporaryDirectory(prefix="mg_picture_") as work:
        node = news_node.make_news_node(os.path.join(work, "node"), build, profile="demo")
        nntp = node.port = free_port()
        news_node.write_settings(node, "DefaultGroups *\nSMTPPort %d\nPOP3Port %d\n" % (free_port(), free_port()))
        proc = subprocess.Popen([os.path.join(build, "bin", "marlgate"), "--config", node.cfg, "-Win9X"])
        try:
            import socket
            def up():
                try:
                    socket.create_connection(("127.0.0.1", nntp), timeout=1).close()
                    return True
                except OSError:
                    return False
            if not wait_until(up):
                sys.exit("the window did not open its NNTP server")
            readers = [nntplib.NNTP("127.0.0.1", nntp) for _ in range(2)]
            readers[0].group("RU.FIDONET")
            readers[1].group("EN.FIDONET")
            time.sleep(2.5)  # two ticks of the window's refresh timer
            caption = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True,
                                     text=True).stdout
            name = next(line.split('"')[1] for line in caption.splitlines() if '"Marlgate ' in line)
            subprocess.run(["import", "-window", name, out], check=True)
            for reader in readers:
                reader.quit()
        finally:
            proc.terminate()
            proc.wait(timeout=30)
    print("wrote", out)


if __name__ == "__main__":
    main()
