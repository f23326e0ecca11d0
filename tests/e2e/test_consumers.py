"""The program in front of the consumers it is for: a terminal, under tmux, and the X
clipboard, through xclip under Xvfb."""

import contextlib
import errno
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import DEADLINE, ENV, WINDOWS, command

POSIX_ONLY = "tmux and the X clipboard are the consumers of a POSIX program"


def wait_until(probe, deadline=DEADLINE):
    """Returns once probe() is true, or once the deadline has passed."""
    end = time.monotonic() + deadline
    while not probe() and time.monotonic() < end:
        time.sleep(0.05)


def open_for_writing(fifo, deadline=DEADLINE):
    """The FIFO opened for writing once a reader has opened it, or a failure at the
    deadline: a plain open would wait for good on a reader that never comes."""
    end = time.monotonic() + deadline
    while True:
        try:
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            break
        except OSError as error:
            if error.errno != errno.ENXIO:
                raise
            if time.monotonic() >= end:
                raise AssertionError(f"no reader opened {fifo} within {deadline} s") from None
            time.sleep(0.05)
    os.set_blocking(fd, True)
    return open(fd, "wb", buffering=0)


@unittest.skipIf(WINDOWS, POSIX_ONLY)
@unittest.skipUnless(shutil.which("tmux"), "needs tmux")
class Terminal(unittest.TestCase):
    """A tmux pane shows what a terminal would: where the cursor waits, and every row."""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        directory = scratch.name
        self.socket = os.path.join(directory, "tmux")
        self.fifo = os.path.join(directory, "input")
        os.mkfifo(self.fifo)
        # The shell stays after the program, so that the pane goes on showing its end.
        pane = f"{shlex.join(command())} < {shlex.quote(self.fifo)}; exec sleep {DEADLINE}"
        self.tmux("new-session", "-d", "-x", "40", "-y", "10", pane)
        self.addCleanup(self.tmux, "kill-server")

    def tmux(self, *args):
        # The pane's shell is named here: otherwise tmux takes the account's login shell,
        # which may be nologin, or SHELL, which the release's environment lacks.
        env = {**ENV, "TERM": "screen", "SHELL": shutil.which("sh") or "/bin/sh"}
        env.pop("TMUX", None)
        return subprocess.run(["tmux", "-S", self.socket, "-f", os.devnull, *args], env=env,
                              capture_output=True, text=True, check=True,
                              timeout=DEADLINE).stdout

    def screen(self):
        """The cursor's column and row, and the pane's rows down to the last that holds
        anything."""
        cursor = self.tmux("display", "-p", "#{cursor_x},#{cursor_y}").split(",")
        rows = self.tmux("capture-pane", "-p").rstrip("\n").split("\n")
        return (int(cursor[0]), int(cursor[1])), rows

    def expect(self, cursor, rows):
        wait_until(lambda: self.screen() == (cursor, rows))
        self.assertEqual(self.screen(), (cursor, rows))
        # and it stays so: no newline follows on its own
        time.sleep(0.3)
        self.assertEqual(self.screen(), (cursor, rows))

    def test_cursor_waits_at_the_end_of_each_line(self):
        with open_for_writing(self.fifo) as producer:
            producer.write(b"one\n")
            self.expect((3, 0), ["one"])
            producer.write(b"two\n")
            self.expect((3, 1), ["one", "two"])
            producer.write(b"three")
            self.expect((3, 1), ["one", "two"])
        # The input has ended: the last line shows, and no empty line after it.
        self.expect((5, 2), ["one", "two", "three"])


@unittest.skipIf(WINDOWS, POSIX_ONLY)
@unittest.skipUnless(shutil.which("xclip") and shutil.which("Xvfb"), "needs xclip and Xvfb")
class Clipboard(unittest.TestCase):
    def setUp(self):
        # Xvfb names the display it took on a pipe of ours once it is ready.
        ready, ready_out = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(ready_out), "-nolisten", "tcp", "-screen", "0",
             "320x240x24"], pass_fds=[ready_out], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(ready_out)
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        with os.fdopen(ready) as display:
            number = display.readline().strip()
        if not number:
            self.fail("Xvfb did not start")
        self.env = {**ENV, "DISPLAY": f":{number}"}

    def test_the_clipboard_gets_no_trailing_newline(self):
        with contextlib.ExitStack() as stack:
            # xclip holds the selection until one request has been served, then ends.
            relay = stack.enter_context(subprocess.Popen(
                command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=self.env))
            owner = stack.enter_context(subprocess.Popen(
                ["xclip", "-selection", "clipboard", "-i", "-verbose", "-loops", "1"],
                stdin=relay.stdout, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                env=self.env))
            stack.callback(owner.kill)
            relay.stdout.close()
            relay.stdin.write(b"first line\nsecond line\n")
            relay.stdin.close()
            self.assertEqual(relay.wait(timeout=DEADLINE), 0)
            # The selection is xclip's once it says it waits for a request.
            said = b""
            while b"Waiting" not in said and (line := owner.stdout.readline()):
                said += line
            self.assertIn(b"Waiting", said)
            pasted = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.env,
                                    capture_output=True, timeout=DEADLINE, check=True)
            self.assertEqual(owner.wait(timeout=DEADLINE), 0)
        self.assertEqual(pasted.stdout, b"first line\nsecond line")


if __name__ == "__main__":
    unittest.main()
