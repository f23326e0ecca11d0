"""Runs the built dallyfeed as a real process, for the end-to-end tests.

The tests find the program in the environment: DALLYFEED is its path, DALLYFEED_EMULATOR
(optional) a command to run it under, DALLYFEED_SANITIZED is set in sanitizer builds.
"""

import os
import select
import shlex
import subprocess
import time
import unittest

PROGRAM = os.environ.get("DALLYFEED", "")
EMULATOR = shlex.split(os.environ.get("DALLYFEED_EMULATOR", ""))
SANITIZED = bool(os.environ.get("DALLYFEED_SANITIZED"))

# Generous: the machine running the tests may be loaded.
DEADLINE = 60.0

# Messages in English, whatever the caller's locale.
ENV = {**os.environ, "LC_ALL": "C"}


def command(*args, program=PROGRAM):
    if not program:
        raise unittest.SkipTest("DALLYFEED names no program")
    return [*EMULATOR, program, *args]


def run(*args, stdin=b"", stdout=subprocess.PIPE, **kwargs):
    """Runs the program to completion. stdin is the input's bytes, or a file descriptor."""
    feed = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
    return subprocess.run(command(*args), stdout=stdout, stderr=subprocess.PIPE, env=ENV,
                          timeout=DEADLINE, check=False, **feed, **kwargs)


def start(*args, **kwargs):
    return subprocess.Popen(command(*args), env=ENV, bufsize=0, **kwargs)


def message(text):
    """The program's own error message: its name as invoked, a colon, a blank and text."""
    return f"{PROGRAM}: {text}\n".encode()


def read_exactly(fd, size, deadline=DEADLINE):
    """Reads until size bytes have come, the stream ends or the deadline passes."""
    data = b""
    end = time.monotonic() + deadline
    while len(data) < size:
        ready, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
        if not ready:
            break
        chunk = os.read(fd, size - len(data))
        if not chunk:
            break
        data += chunk
    return data


def pending_bytes(fd, wait=0.3):
    """Whatever arrives on fd within a short wait: used to show that nothing does."""
    ready, _, _ = select.select([fd], [], [], wait)
    return os.read(fd, 65536) if ready else b""
