"""A program in a detached tmux session of 160x45, read and typed at as a person
would: for the newsreader tests."""

import os
import subprocess
import time


class Terminal:
    """One program in a tmux server of its own: tests that run side by side
    never share a server, so one ending its last session cannot take another's
    session with it."""

    def __init__(self, name, command, env):
        self.name = f"mg-{name}-{os.getpid()}"
        self.tmux = ["tmux", "-L", self.name]
        assignments = " ".join(f"{k}={v}" for k, v in env.items())
        subprocess.run(self.tmux + ["kill-server"], capture_output=True)
        subprocess.run(self.tmux + ["new-session", "-d", "-s", self.name, "-x", "160", "-y", "45",
                                    f"env {assignments} {command}; sleep 600"], check=True)

    def screen(self):
        return subprocess.run(self.tmux + ["capture-pane", "-p", "-t", self.name],
                              capture_output=True, text=True, errors="replace").stdout

    def wait(self, text, seconds=60):
        # The screen has no event to wait on: it is read until the text shows.
        end = time.time() + seconds
        while time.time() < end:
            shown = self.screen()
            if text in shown:
                return shown
            time.sleep(0.2)
        raise AssertionError(f"{self.name}: no {text!r} on the screen:\n{self.screen()}")

    def keys(self, *keys):
        subprocess.run(self.tmux + ["send-keys", "-t", self.name, *keys], check=True)

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], capture_output=True)
