"""Runs the built dallyfeed as a real process, for the end-to-end tests.

The tests find the program in the environment: DALLYFEED is its path, DALLYFEED_EMULATOR
(optional) a command to run it under, DALLYFEED_WINDOWS is 1 for a Windows program (run
under wine), DALLYFEED_STATIC is 1 for the statically linked program, DALLYFEED_SANITIZED
is set in sanitizer builds, DALLYFEED_POINTER_BITS is the program's pointer width (64
unless given), DALLYFEED_FLUSH_FAILS and DALLYFEED_READ_FAILS (where the build made them)
libraries to preload that make every flush of standard output, or every read of standard
input, fail without an error number, and DALLYFEED_VERSION,
DALLYFEED_AUTHOR and DALLYFEED_BUG_ADDRESS are what the build gave the program to print.
ctest sets them all.
Without DALLYFEED, they are read from the file that the build of a preset writes,
build/PRESET/tests/e2e-settings, with PRESET from DALLYFEED_PRESET, or dev.
"""

import contextlib
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unittest


def build_settings():
    """The settings of a preset's build, as "NAME=value" lines, for a test run by hand."""
    preset = os.environ.get("DALLYFEED_PRESET", "dev")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build",
                        preset, "tests", "e2e-settings")
    try:
        with open(path, encoding="utf-8") as f:
            return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    except FileNotFoundError:
        raise RuntimeError(f"no program to test: set DALLYFEED, or build the {preset} "
                           f"preset (cmake --workflow --preset {preset})") from None


if "DALLYFEED" not in os.environ:
    os.environ.update(build_settings())
PROGRAM = os.environ["DALLYFEED"]
EMULATOR = shlex.split(os.environ.get("DALLYFEED_EMULATOR", ""))
# qemu-user, rather than a C library's loader, which only starts the program.
QEMU = bool(EMULATOR) and os.path.basename(EMULATOR[0]).startswith("qemu-")
LOADER = bool(EMULATOR) and not QEMU
SANITIZED = bool(os.environ.get("DALLYFEED_SANITIZED"))
WINDOWS = os.environ.get("DALLYFEED_WINDOWS") == "1"
STATIC = os.environ.get("DALLYFEED_STATIC") == "1"
POINTER_BITS = int(os.environ.get("DALLYFEED_POINTER_BITS", "64"))
# A library that makes every flush of standard output fail without an error number, when
# the build made one for the program.
FLUSH_FAILS = os.environ.get("DALLYFEED_FLUSH_FAILS", "")
# And one that makes every read of standard input fail so.
READ_FAILS = os.environ.get("DALLYFEED_READ_FAILS", "")

# Windows' runtime keeps the standard streams in text mode: a newline leaves as CR LF.
NEWLINE = b"\r\n" if WINDOWS else b"\n"

# Generous: the machine running the tests may be loaded.
DEADLINE = 60.0

# Messages in English, whatever the caller's locale.
ENV = {**os.environ, "LC_ALL": "C"}

STRACE = shutil.which("strace")
# The sanitizers' leak check, which stops the world with ptrace itself, is left out while
# strace traces.
TRACED_ENV = {**ENV, "ASAN_OPTIONS": "detect_leaks=0"}

HELP = """\
Usage: {program} [OPTION]...
Read from in and write to standard out, delaying newline until a complete
line has been read.

      --help     display this help and exit
      --version  output version information and exit

Report bugs to <{bug_address}>.
"""

VERSION = """\
dallyfeed (tintwork) {version}
Written by {author}.

Copyright (C) 2026 {author}
This is free software; see the source for copying conditions.  There is NO
warranty; not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.
"""


def command(*args, program=PROGRAM):
    return [*EMULATOR, program, *args]


def run_named(argv0, *args, **kwargs):
    """Runs the program to completion with argv0 as its argv[0], passed on by the emulator
    where there is one."""
    if QEMU:
        argv, executable = [*EMULATOR, "-0", argv0, PROGRAM, *args], None
    elif LOADER:
        argv, executable = [*EMULATOR, "--argv0", argv0, PROGRAM, *args], None
    else:
        argv, executable = [argv0, *args], PROGRAM
    # A session of its own makes subprocess fork and exec: Python 3.13 would otherwise
    # posix_spawn, which refuses an empty argv[0].
    return completed(subprocess.run(argv, executable=executable, env=ENV, capture_output=True,
                                    timeout=DEADLINE, check=False, start_new_session=True,
                                    **kwargs))


def traced_command(trace, strace_options, *args):
    """The program's command line under strace, which writes its trace to the file trace.
    Only the calls that strace_options trace stop the program."""
    # strace sees the program's system calls, or those qemu-user makes for it one for one;
    # not a Windows program's.
    if WINDOWS:
        raise unittest.SkipTest("wine's own system calls stand in for the program's")
    if not STRACE:
        raise unittest.SkipTest("needs strace")
    return [STRACE, "-f", "--seccomp-bpf", "-o", trace, *strace_options, *command(*args)]


def trace_lines(trace):
    """The lines of a trace that traced_command wrote, without the process ID in front."""
    with open(trace, encoding="utf-8", errors="replace") as f:
        return [re.sub(r"^\d+ +", "", line) for line in f]


def traced(trace, strace_options, *args, stdin=b"", stdout=subprocess.PIPE):
    """Runs the program to completion under strace (traced_command). stdin is the input's
    bytes, or a file."""
    feed = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
    return completed(subprocess.run(traced_command(trace, strace_options, *args),
                                    stdout=stdout, stderr=subprocess.PIPE, env=TRACED_ENV,
                                    timeout=DEADLINE, check=False, **feed))


class Status(int):
    """An exit status that names the signal which ended the run, when one did: a failed
    assertion then reads -25 (SIGXFSZ), not -25."""

    def __repr__(self):
        if self < 0:
            try:
                return f"{int(self)} ({signal.Signals(-self).name})"
            except ValueError:
                pass
        return int.__repr__(self)


def completed(result):
    """A finished subprocess's result, its status a Status."""
    result.returncode = Status(result.returncode)
    return result


def run(*args, stdin=b"", stdout=subprocess.PIPE, env=None, **kwargs):
    """Runs the program to completion. stdin is the input's bytes, or a file descriptor;
    env, when given, the whole environment instead of the tests' own."""
    feed = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
    return completed(subprocess.run(command(*args), stdout=stdout, stderr=subprocess.PIPE,
                                    env=ENV if env is None else env, timeout=DEADLINE,
                                    check=False, **feed, **kwargs))


@contextlib.contextmanager
def started(*args, wrapper=(), **kwargs):
    """The program, started (under the wrapper command, when given); however the block
    ends, it is killed and reaped, and the pipes the test holds to it are closed."""
    proc = subprocess.Popen([*wrapper, *command(*args)], env=ENV, bufsize=0, **kwargs)
    try:
        yield proc
    finally:
        proc.kill()
        proc.wait()
        for stream in (proc.stdin, proc.stdout, proc.stderr):
            if stream:
                stream.close()


def finished(proc):
    """A started run's result once it has ended: what it left on the pipes the test holds
    for its output, and its status. Its standard input is left as it is."""
    out = proc.stdout.read() if proc.stdout else b""
    err = proc.stderr.read() if proc.stderr else b""
    return completed(subprocess.CompletedProcess(proc.args, proc.wait(timeout=DEADLINE), out,
                                                 err))


@contextlib.contextmanager
def directory_as_stdin():
    """A descriptor of a directory, which every read fails on."""
    with tempfile.TemporaryDirectory() as directory:
        fd = os.open(directory, os.O_RDONLY)
        try:
            yield fd
        finally:
            os.close(fd)


def on_platform(data):
    """data as the program writes it on this platform."""
    return data.replace(b"\n", NEWLINE)


def help_text(program=PROGRAM):
    return on_platform(HELP.format(program=invoked_name(program),
                                   bug_address=os.environ.get("DALLYFEED_BUG_ADDRESS", "?"))
                       .encode())


def version_banner():
    return on_platform(VERSION.format(version=os.environ.get("DALLYFEED_VERSION", "?"),
                                      author=os.environ.get("DALLYFEED_AUTHOR", "?")).encode())


def invoked_name(program=PROGRAM):
    """The name the program sees itself invoked by: under wine, the path as Windows has it."""
    if WINDOWS:
        return "Z:" + os.path.abspath(program).replace("/", "\\")
    return program


def message(text):
    """The program's own error message: its name as invoked, a colon, a blank and text."""
    return on_platform(f"{invoked_name()}: {text}\n".encode())


def assert_failed(test, result, posix_text, windows_pattern=rb".+"):
    """Exit status 1 with the program's one message: exactly posix_text on POSIX systems,
    a message matching windows_pattern on Windows, whose runtime words it differently."""
    # Status and message side by side, and the message whole, however long: a failure
    # shows what came of both.
    said = f"standard error: {result.stderr!r}"
    if WINDOWS:
        matched = re.fullmatch(rb".+: " + windows_pattern + rb"\r\n", result.stderr)
        test.assertEqual((result.returncode, bool(matched)), (1, True),
                         f"{said}, expected to match {windows_pattern!r}")
    else:
        test.assertEqual((result.returncode, result.stderr), (1, message(posix_text)), said)


def assert_ended(test, result, error=None):
    """With no error, status 0 and nothing on standard error; otherwise assert_failed with
    error: the POSIX text, or a tuple of it and the Windows pattern."""
    if error is None:
        test.assertEqual((result.returncode, result.stderr), (0, b""))
    else:
        assert_failed(test, result, *(error if isinstance(error, tuple) else (error,)))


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


def assert_reads(test, proc, expected):
    """That a started run writes expected next on the pipe the test holds; when it does
    not, the failure says what came, and, if the run has ended, its status and what it
    said on standard error."""
    got = read_exactly(proc.stdout.fileno(), len(expected))
    if got != expected:
        ended = ""
        if proc.poll() is not None:
            said = proc.stderr.read() if proc.stderr else b""
            ended = f"; it ended with status {Status(proc.returncode)!r}, saying {said!r}"
        test.fail(f"read {got!r}, not {expected!r}{ended}")


def pending_bytes(fd, wait=0.3):
    """Whatever arrives on fd within a short wait: used to show that nothing does."""
    ready, _, _ = select.select([fd], [], [], wait)
    return os.read(fd, 65536) if ready else b""
