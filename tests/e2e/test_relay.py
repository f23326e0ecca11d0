"""The relay, end to end: bytes in, bytes out, when they come out, and every failure."""

from __future__ import annotations

import contextlib
import dataclasses
import errno
import os
import re
import resource
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time
import tty
import typing
import unittest

from harness import (DEADLINE, EMULATOR, ENV, FLUSH_FAILS, QEMU, READ_FAILS, SANITIZED,
                     STATIC, WINDOWS, TRACED_ENV, Status, assert_ended, assert_failed,
                     assert_reads, completed, directory_as_stdin, finished, invoked_name,
                     on_platform, pending_bytes, read_exactly, run, started, trace_lines,
                     traced, traced_command, version_banner)
from seccomp import (closing_stdout_fails, kernel_as_before_6_10,
                     kernel_keeps_open_files_to_itself, seccomp_works)


INPUT_BUFFER = 128 * 1024  # the size the program reads its input in


def full_device():
    return open("/dev/full", "wb")


# The message of a write to a full device, and Windows' wording of it.
FULL = ("write error: No space left on device", rb"write error: .*space.*")


@dataclasses.dataclass(frozen=True)
class Relay:
    """One run: its standard input, and what it must give."""
    name: str
    stdin: bytes | typing.Callable  # bytes, or a context manager that gives a descriptor
    stdout: bytes = b""             # expected, on a pipe the test reads
    args: tuple = ()
    output: typing.Callable = None  # opens standard output instead of that pipe
    # the program's one message, and Windows' wording of it; with it the status is 1,
    # without it 0 and standard error stays empty
    error: tuple = None
    windows_stdout: bytes = None    # where Windows' text mode changes more than newlines


def lines(*contents):
    return b"".join(line + b"\n" for line in contents)


class RelayTable(unittest.TestCase):
    CASES = [
        Relay("empty input", b""),
        Relay("no newline at all", b"abc", b"abc"),
        Relay("final newline dropped", b"a\nb\n", b"a\nb"),
        Relay("unterminated last line kept", b"a\nb", b"a\nb"),
        Relay("only a newline", b"\n"),
        Relay("two newlines", b"\n\n", b"\n"),
        Relay("empty line inside", b"a\n\nb\n", b"a\n\nb"),
        Relay("NUL bytes are data", b"a\0b\n\0\n", b"a\0b\n\0"),
        Relay("carriage returns: data, but CR LF is a newline on Windows", b"a\r\nb\r\n",
              b"a\r\nb\r", windows_stdout=b"a\r\nb"),
        Relay("Ctrl-Z: data, but the end of input on Windows", b"a\nb\x1ac\n", b"a\nb\x1ac",
              windows_stdout=b"a\r\nb"),
        Relay("high bytes", b"\xff\xfe\n\x80\n", b"\xff\xfe\n\x80"),
        Relay("lines that just fit the first block, then longer ones",
              lines(b"x" * 61, b"y" * 62, b"z" * 63, b"w" * 200),
              lines(b"x" * 61, b"y" * 62, b"z" * 63) + b"w" * 200),
        Relay("lines that fill each grown block to its NUL",
              lines(b"a" * 126, b"b" * 254, b"c" * 510),
              lines(b"a" * 126, b"b" * 254) + b"c" * 510),
        Relay("long lines", lines(b"x" * 100_000, b"y" * 70), lines(b"x" * 100_000) + b"y" * 70),
        Relay("many lines", b"line\n" * 10_000, (b"line\n" * 10_000)[:-1]),
        Relay("operands are ignored", b"a\n", b"a", args=("no-such-file",)),
        Relay("a directory as input", directory_as_stdin, error=("Is a directory", rb".+")),
        Relay("a full device", b"a\nb\n", output=full_device, error=FULL),
        Relay("a full device, the last line without a newline", b"abc", output=full_device,
              error=FULL),
        Relay("a full device, a line longer than the output buffer", b"x" * 300_000,
              output=full_device, error=FULL),
        Relay("--help to a full device", b"", args=("--help",), output=full_device, error=FULL),
        Relay("--version to a full device", b"", args=("--version",), output=full_device,
              error=FULL),
    ]

    def test_cases(self):
        for case in self.CASES:
            with self.subTest(case.name), contextlib.ExitStack() as stack:
                stdin = case.stdin
                if not isinstance(stdin, bytes):
                    stdin = stack.enter_context(stdin())
                output = stack.enter_context(case.output()) if case.output else subprocess.PIPE
                result = run(*case.args, stdin=stdin, stdout=output)
                if case.output is None:
                    expected = on_platform(case.stdout)
                    if WINDOWS and case.windows_stdout is not None:
                        expected = case.windows_stdout
                    self.assertEqual(result.stdout, expected)
                assert_ended(self, result, case.error)


class Timing(unittest.TestCase):
    def expect_output(self, fd, expected):
        expected = on_platform(expected)
        self.assertEqual(read_exactly(fd, len(expected)), expected)

    def test_each_line_shows_at_once_and_its_newline_only_with_the_next(self):
        with started(stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE) as proc:
            out = proc.stdout.fileno()
            proc.stdin.write(b"x\n")
            self.expect_output(out, b"x")
            self.assertEqual(pending_bytes(out), b"", "the newline must be held back")

            proc.stdin.write(b"partial")
            self.assertEqual(pending_bytes(out), b"", "an incomplete line must wait")

            proc.stdin.write(b" line\n")
            self.expect_output(out, b"\npartial line")

            proc.stdin.write(b"end")
            proc.stdin.close()
            self.expect_output(out, b"\nend")
            result = finished(proc)
            self.assertEqual(result.stdout, b"", "nothing after the last line")
            self.assertEqual((result.returncode, result.stderr), (0, b""))


class ReadErrors(unittest.TestCase):
    @unittest.skipIf(WINDOWS, "with the tests' wineserver, wine puts a stream of its own "
                              "in the place of a closed descriptor")
    def test_closed_streams_say_which(self):
        # standard stream closed before the program starts, its message. A library preloaded
        # into the process (libfaketime, when a build's time is varied) runs before main and
        # may open its own files in the closed descriptor's place; what this tests is the
        # program with the descriptor closed, so it runs without one.
        env = {name: value for name, value in ENV.items() if name != "LD_PRELOAD"}
        # descriptor closed, input, the message (none: status 0, as nothing was lost)
        cases = [(0, b"a\n", "Bad file descriptor"),
                 (1, b"a\n", "write error: Bad file descriptor"),
                 (1, b"", None), (1, b"\n", None)]
        for fd, stdin, text in cases:
            with self.subTest(fd=fd, stdin=stdin):
                result = run(stdin=stdin, env=env, preexec_fn=lambda fd=fd: os.close(fd))
                assert_ended(self, result, text)

    @unittest.skipIf(WINDOWS, "the Windows runtime's messages do not follow the environment")
    @unittest.skipIf(EMULATOR, "the locale is compiled for this machine's C library")
    def test_messages_in_the_language_of_the_environment(self):
        # Translated into the locale's character set; but the statically linked program
        # reads no catalogue, whose conversion would load the system's C library into it,
        # and speaks English in every locale.
        translations = "/usr/share/locale/de/LC_MESSAGES/libc.mo"
        if not shutil.which("localedef") or not os.path.exists(translations):
            self.skipTest(f"needs localedef and the C library's German messages ({translations})")
        german = "Auf dem Gerät ist kein Speicherplatz mehr verfügbar"
        # locale, its character set, the message after "write error: "
        cases = [("de_DE.UTF-8", "UTF-8", german.encode()),
                 ("de_DE", "ISO-8859-1", german.encode("latin-1"))]
        # The caller's own LANGUAGE or OUTPUT_CHARSET would choose another language or
        # character set.
        env = {name: value for name, value in TRACED_ENV.items()
               if not name.startswith(("LC_", "LANG")) and name != "OUTPUT_CHARSET"}
        prefix = f"{invoked_name()}: write error: ".encode()
        with tempfile.TemporaryDirectory() as locales:
            for name, charset, text in cases:
                with self.subTest(name), full_device() as stdout:
                    made = subprocess.run(["localedef", "-i", "de_DE", "-f", charset,
                                           os.path.join(locales, name)],
                                          capture_output=True, check=False)
                    if made.returncode != 0:
                        self.skipTest(f"localedef could not build {name}: {made.stderr!r}")
                    trace = os.path.join(locales, "trace")
                    run_env = {**env, "LOCPATH": locales, "LC_ALL": name}
                    if STATIC:
                        text = b"No space left on device"
                        result = completed(subprocess.run(
                            traced_command(trace, ["-e", "trace=openat"]), input=b"a\n",
                            stdout=stdout, stderr=subprocess.PIPE, env=run_env,
                            timeout=DEADLINE, check=False))
                        loaded = [line for line in trace_lines(trace) if ".so" in line]
                        self.assertEqual(loaded, [], "a static program loads no library")
                    else:
                        result = run(stdin=b"a\n", stdout=stdout, env=run_env)
                    self.assertEqual((result.returncode, result.stderr),
                                     (1, prefix + text + b"\n"))

    @unittest.skipIf(WINDOWS, "a pseudo-terminal is a POSIX device")
    def test_error_after_some_lines(self):
        # Reading a terminal's master side fails once its other side has closed. What was
        # read of a line before the error is relayed like a last line; a held newline is not.
        # input, output seen before the other side closes, output after that
        cases = [(b"a\nb\n", b"a\nb", b""), (b"a\npart", b"a", b"\npart")]
        for stdin, before, after in cases:
            with self.subTest(stdin=stdin):
                master, slave = os.openpty()
                tty.setraw(slave)  # no output processing: the bytes arrive as written
                with started(stdin=master, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE) as proc:
                    os.close(master)
                    try:
                        os.write(slave, stdin)
                        self.assertEqual(read_exactly(proc.stdout.fileno(), len(before)),
                                         before)
                    finally:
                        os.close(slave)
                    result = finished(proc)
                self.assertEqual(result.stdout, after)
                assert_failed(self, result, "Input/output error")

    def test_failed_read_ends_the_relay(self):
        # The second read of the input fails; the C library would read on after it. Lines
        # of 11 bytes put the failure inside a line, lines of 16 bytes between two lines.
        for width in (11, 16):
            with self.subTest(width=width), tempfile.TemporaryDirectory() as directory:
                data = (b"0123456789abcdef"[:width - 1] + b"\n") * (3 * INPUT_BUFFER // width)
                path = os.path.join(directory, "input")
                trace = os.path.join(directory, "trace")
                with open(path, "wb") as f:
                    f.write(data)
                with open(path, "rb") as stdin:
                    result = traced(trace, ["-P", path, "-e", "trace=read",
                                            "-e", "inject=read:error=EIO:when=2"], stdin=stdin)
                reads = [line for line in trace_lines(trace) if line.startswith("read(")]
                read = data[:INPUT_BUFFER]
                self.assertEqual(result.stdout, read[:-1] if read.endswith(b"\n") else read)
                assert_failed(self, result, "Input/output error")
                self.assertEqual(len(reads), 2, "nothing is read after the failed read")
                self.assertIn("(INJECTED)", reads[-1])

    @unittest.skipIf(WINDOWS or STATIC or not READ_FAILS,
                     "only a dynamically linked program of this machine's loads a preloaded "
                     "library")
    def test_a_read_failure_without_an_error_number_is_a_read_error(self):
        env = {**ENV, "LD_PRELOAD": READ_FAILS, "ASAN_OPTIONS": "verify_asan_link_order=0"}
        result = run(stdin=b"a\nb\n", env=env)
        assert_failed(self, result, "read error")
        self.assertEqual(result.stdout, b"")


@contextlib.contextmanager
def regular_file(content, size=None):
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "f")
        with open(path, "wb") as f:
            f.write(content)
            f.truncate(len(content) if size is None else size)
        yield path


def large_file(content):
    """A file of 3 GiB: the content, then a hole."""
    return regular_file(content, 3 << 30)


@contextlib.contextmanager
def fifo(content):
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "fifo")
        os.mkfifo(path)
        # Open for reading and writing, the FIFO holds the content for whoever reads it.
        holder = os.open(path, os.O_RDWR)
        try:
            os.write(holder, content)
            yield path
        finally:
            os.close(holder)


@contextlib.contextmanager
def block_device(content):
    with regular_file(content) as image:
        made = subprocess.run(["losetup", "--find", "--show", image], capture_output=True,
                              text=True, check=False)
        if made.returncode != 0:
            raise unittest.SkipTest(f"no loop device here: {made.stderr.strip()}")
        device = made.stdout.strip()
        try:
            yield device
        finally:
            subprocess.run(["losetup", "--detach", device], check=True)


@contextlib.contextmanager
def dev_null(_content):
    yield os.devnull


def remaining(path, fd, size):
    """The first size bytes that the file at path holds, and any byte after them; or what a
    FIFO still holds for its reader fd."""
    if stat.S_ISFIFO(os.fstat(fd).st_mode):
        os.set_blocking(fd, False)
        try:
            return os.read(fd, size + 1)
        except BlockingIOError:
            return b""
    with open(path, "rb") as f:
        return f.read(size + 1)


LINES = b"ab\ncd\n"
DISK = b"".join(b"line%011d\n" % n for n in range((512 << 10) // 16))
# How standard output opens the file: SHARED, standard input's own open file, or a
# descriptor of its own.
SHARED, APPEND, OVERWRITE, TRUNCATE = (None, os.O_WRONLY | os.O_APPEND, os.O_RDWR,
                                       os.O_WRONLY | os.O_TRUNC)
NO_FIFO = "a Windows program cannot be handed a POSIX FIFO"
NO_DEVICE = "a Windows program cannot be handed a POSIX block device"
NO_SECCOMP = "only a seccomp filter on x86_64 Linux keeps the kernel from answering"


# What the input's file holds after a run that goes ahead.
def unchanged(content):
    """What it held: the input written over itself from its start."""
    return content


def emptied(_content):
    return b""


def banner_appended(content):
    return content + version_banner()


@dataclasses.dataclass(frozen=True)
class Ends:
    """One case of standard input and standard output on one file, or on two alike."""
    name: str
    how: int | None                 # how standard output opens it
    _: dataclasses.KW_ONLY
    refused: bool                   # whether the program refuses the case, or goes ahead
    refused_on_windows: bool | None = None  # where Windows differs
    not_on_windows: str | None = None       # why Windows cannot have the case
    make: typing.Callable = regular_file    # makes the file, device or FIFO from the content
    content: bytes = LINES
    position: int = 0               # where output starts
    args: tuple = ()
    # Run in the child before the program: what it leaves the kernel to say of two
    # descriptors. By default Linux 6.10 and later say whether they are one open file;
    # kernel_as_before_6_10 leaves only kcmp to ask, kernel_keeps_open_files_to_itself
    # nothing, as in a sandbox on an older kernel.
    kernel: typing.Callable | None = None
    two: bool = False               # output is a second one, made alike, rather than the input's
    leaves: typing.Callable = unchanged  # what the input's file holds after a run that goes ahead
    followed_by: bytes = b""        # what the file holds past that: a hole reads as NULs

    def refused_here(self):
        if WINDOWS and self.refused_on_windows is not None:
            return self.refused_on_windows
        return self.refused


class OutputIsInput(unittest.TestCase):
    CASES = [
        Ends("appending", APPEND, refused=True),
        Ends("appending to a file past 2 GiB", APPEND, refused=True, make=large_file,
             followed_by=b"\0"),
        Ends("appending to an empty file", APPEND, refused=True, refused_on_windows=False,
             content=b""),
        Ends("at the end of the file", OVERWRITE, refused=True, position=6),
        Ends("one open file for both", SHARED, refused=True),
        Ends("one open file for an empty file", SHARED, refused=True, refused_on_windows=False,
             content=b""),
        Ends("one open file, only kcmp to ask", SHARED, refused=True,
             kernel=kernel_as_before_6_10),
        Ends("one open file, the kernel asked in vain", SHARED, refused=True,
             kernel=kernel_keeps_open_files_to_itself),
        Ends("truncating", TRUNCATE, refused=False, leaves=emptied),
        Ends("at the input's position", OVERWRITE, refused=False, refused_on_windows=True),
        Ends("at the input's position, only kcmp to ask", OVERWRITE, refused=False,
             kernel=kernel_as_before_6_10),
        Ends("at the input's position, the kernel asked in vain", OVERWRITE, refused=False,
             kernel=kernel_keeps_open_files_to_itself),
        Ends("an empty file at the input's position", OVERWRITE, refused=False, content=b""),
        Ends("--version first, then appending", APPEND, refused=False, args=("--version",),
             leaves=banner_appended),
        Ends("two files", TRUNCATE, refused=False, two=True),
        Ends("two files, output ahead", OVERWRITE, refused=False, position=3, two=True),
        Ends("one FIFO for both", SHARED, refused=True, not_on_windows=NO_FIFO, make=fifo),
        Ends("one FIFO, opened twice", OVERWRITE, refused=True, not_on_windows=NO_FIFO,
             make=fifo),
        Ends("/dev/null for both", APPEND, refused=False, make=dev_null, content=b""),
    ]

    def test_cases(self):
        for case in self.CASES:
            with self.subTest(case.name), contextlib.ExitStack() as stack:
                self.run_case(case, stack)

    def run_case(self, case, stack):
        if case.not_on_windows and WINDOWS:
            self.skipTest(case.not_on_windows)
        if case.kernel and (WINDOWS or not seccomp_works()):
            self.skipTest(NO_SECCOMP)
        path = stack.enter_context(case.make(case.content))
        stdin = os.open(path, os.O_RDWR)
        stack.callback(os.close, stdin)
        stdout, out_path = stdin, path
        if case.how is not SHARED:
            if case.two:
                out_path = stack.enter_context(case.make(case.content))
            stdout = os.open(out_path, case.how)
            stack.callback(os.close, stdout)
        if case.position:
            os.lseek(stdout, case.position, os.SEEK_SET)
        size = os.fstat(stdin).st_size

        def limits():
            # Should the program read its own output, a file stops growing.
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
            if case.kernel:
                case.kernel()

        result = run(*case.args, stdin=stdin, stdout=stdout, preexec_fn=limits)
        relayed = on_platform(case.content[:-1] if case.content.endswith(b"\n")
                              else case.content)
        if case.refused_here():
            assert_failed(self, result, "input file is output file")
            expected = case.content
            self.assertEqual(os.fstat(stdin).st_size, size, "the file's size as it was")
            if not stat.S_ISFIFO(os.fstat(stdin).st_mode):
                self.assertEqual((os.lseek(stdin, 0, os.SEEK_CUR),
                                  os.lseek(stdout, 0, os.SEEK_CUR)),
                                 (0, 0 if case.how is SHARED else case.position),
                                 "nothing read, and both offsets where they were")
        else:
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            expected = case.leaves(case.content)
            if case.kernel:
                self.assertEqual((os.lseek(stdin, 0, os.SEEK_CUR),
                                  os.lseek(stdout, 0, os.SEEK_CUR)),
                                 (len(case.content), case.position + len(relayed)),
                                 "the offsets as the relay alone leaves them")
        self.assertEqual(remaining(path, stdin, len(expected)), expected + case.followed_by)
        if case.two and not case.refused_here():
            base = b"" if case.how == TRUNCATE else case.content
            spliced = base[:case.position] + relayed + base[case.position + len(relayed):]
            self.assertEqual(remaining(out_path, stdout, len(spliced)), spliced)


class WriteBoundaries(unittest.TestCase):
    """Where the writes fall: a held newline leaves in the same write as the line after it,
    so a consumer never sees a newline at the end, not for a moment."""
    OUTPUT_BUFFER = 128 * 1024

    def writes(self, stdin):
        """The sizes of the program's writes to standard output, and what short ones hold."""
        with tempfile.TemporaryDirectory() as directory:
            trace = os.path.join(directory, "trace")
            result = traced(trace, ["-e", "trace=write", "-e", "signal=none"], stdin=stdin,
                            stdout=subprocess.DEVNULL)
            writes = re.findall(r'^write\(1, "(.*?)"(?:\.\.\.)?, \d+\) += (\d+)$',
                                "".join(trace_lines(trace)), re.M)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        return [(text if len(text) < 32 else None, int(size)) for text, size in writes]

    def test_held_newline_leaves_with_the_next_line(self):
        self.assertEqual(self.writes(b"a\nb\nc\n"), [("a", 1), ("\\nb", 2), ("\\nc", 2)])

    def test_a_line_that_fills_the_output_buffer_leaves_in_one_write(self):
        # The line and the newline held in front of it fill the buffer exactly.
        long_line = b"x" * (self.OUTPUT_BUFFER - 1)
        self.assertEqual(self.writes(b"a\n" + long_line + b"\nb\n"),
                         [("a", 1), (None, self.OUTPUT_BUFFER), ("\\nb", 2)])


class WriteErrors(unittest.TestCase):
    def test_vanished_consumer_with_sigpipe_ignored(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        with started(stdin=subprocess.PIPE, stdout=write_end, stderr=subprocess.PIPE,
                     restore_signals=False,
                     preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) as proc:
            os.close(write_end)
            proc.stdin.write(b"a\n")
            # Its input stays open: the program has to stop by itself, reading no more.
            result = finished(proc)
        assert_failed(self, result, "write error: Broken pipe", rb"write error: Invalid argument")

    def test_vanished_consumer_with_default_sigpipe(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        with open(write_end, "wb") as stdout:
            result = run(stdin=b"a\n", stdout=stdout)
        if WINDOWS:
            # No signal there: the failed write is reported like any other.
            assert_failed(self, result, "write error: Broken pipe",
                          rb"write error: Invalid argument")
        else:
            self.assertEqual((result.returncode, result.stderr), (-signal.SIGPIPE, b""))

    @unittest.skipIf(WINDOWS or STATIC or not FLUSH_FAILS,
                     "only a dynamically linked program of this machine's loads a preloaded "
                     "library")
    def test_a_failure_without_an_error_number_is_not_called_success(self):
        # A locale that no system has: looking for it leaves ENOENT behind, which is no
        # word on the write.
        env = {**ENV, "LD_PRELOAD": FLUSH_FAILS, "ASAN_OPTIONS": "verify_asan_link_order=0",
               "LC_ALL": "xx_XX.UTF-8"}
        for args, stdin in [((), b"a\nb\n"), (("--help",), b""), (("--version",), b"")]:
            with self.subTest(args=args):
                assert_failed(self, run(*args, stdin=stdin, env=env), "write error")


@contextlib.contextmanager
def gone_terminal():
    """The other side of a pseudo-terminal whose master has closed: every write fails."""
    master, slave = os.openpty()
    os.close(master)
    with open(slave, "wb") as terminal:
        yield terminal


class OutputGoneAtTheEnd(unittest.TestCase):
    """Output that fails only at the end, after the writes themselves: at close, or on a
    terminal whose C library stream has already taken the error."""
    RUNS = [(), ("--help",), ("--version",)]

    @unittest.skipIf(WINDOWS or not seccomp_works(),
                     "only a seccomp filter on x86_64 Linux makes close fail")
    def test_a_failed_close_is_a_write_error(self):
        # EBADF too, once bytes have gone out; only where nothing was written is it a
        # standard output closed from the start.
        # arguments, input, close's error, the message (none: status 0)
        cases = [*((args, b"a\nb\n", errno.EIO, "write error: Input/output error")
                   for args in self.RUNS),
                 *((args, b"a\nb\n", errno.EBADF, "write error: Bad file descriptor")
                   for args in self.RUNS),
                 ((), b"\n", errno.EBADF, None),
                 ((), b"", errno.EBADF, None)]
        for args, stdin, error, text in cases:
            with self.subTest(args=args, stdin=stdin, error=errno.errorcode[error]):
                result = run(*args, stdin=stdin, preexec_fn=closing_stdout_fails(error))
                assert_ended(self, result, text)

    @unittest.skipIf(WINDOWS, "a pseudo-terminal is a POSIX device")
    def test_a_terminal_that_is_gone(self):
        for args in self.RUNS:
            with self.subTest(args=args), gone_terminal() as stdout:
                result = run(*args, stdin=b"a\nb\n", stdout=stdout)
                assert_failed(self, result, "write error: Input/output error")


def nonblocking_pipe():
    """A pipe's two ends, the reading one set not to block."""
    read_end, write_end = os.pipe()
    os.set_blocking(read_end, False)
    return read_end, write_end


def nonblocking_socket():
    """A connected pair of stream sockets, the first set not to block."""
    ours, theirs = socket.socketpair()
    ours.setblocking(False)
    return ours.detach(), theirs.detach()


class NonblockingDescriptors(unittest.TestCase):
    """Descriptors a parent set not to block before handing them over."""

    def test_input_is_waited_for(self):
        # Each pause finds the input empty; the program waits and reads on.
        for make in (nonblocking_pipe, nonblocking_socket):
            with self.subTest(make.__name__):
                reading, writing = make()
                try:
                    with started(stdin=reading, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE) as proc:
                        os.write(writing, b"a\n")
                        assert_reads(self, proc, b"a")
                        time.sleep(0.3)
                        os.write(writing, b"b")
                        time.sleep(0.3)
                        os.write(writing, b"c\nd")
                        assert_reads(self, proc, on_platform(b"\nbc"))
                        os.close(writing)
                        writing = None
                        result = finished(proc)
                    self.assertEqual(result.stdout, on_platform(b"\nd"))
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    self.assertFalse(os.get_blocking(reading),
                                     "the open file's flags belong to whoever shares it")
                finally:
                    os.close(reading)
                    if writing is not None:
                        os.close(writing)

    def test_a_pause_costs_one_wait(self):
        # Each time the input is found empty the program waits for it: one read that would
        # block, then a poll until the next write. A program that does not wait reads on
        # and on through every pause.
        reading, writing = nonblocking_pipe()
        writes = [b"a\n", b"b", b"c\n"]
        with tempfile.TemporaryDirectory() as directory:
            trace = os.path.join(directory, "trace")
            try:
                with subprocess.Popen(traced_command(trace, ["-e", "trace=read"]),
                                      stdin=reading, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, env=TRACED_ENV) as proc:
                    for data in writes:
                        time.sleep(0.3)
                        os.write(writing, data)
                    os.close(writing)
                    writing = None
                    out, err = proc.communicate(timeout=DEADLINE)
            finally:
                os.close(reading)
                if writing is not None:
                    os.close(writing)
            would_block = [line for line in trace_lines(trace)
                           if line.startswith("read(0,") and "EAGAIN" in line]
        self.assertEqual((Status(proc.returncode), out, err), (0, b"a\nbc", b""))
        # one before each write, and one before the end, at most
        self.assertGreater(len(would_block), 0, "the pauses must find the input empty")
        self.assertLessEqual(len(would_block), len(writes) + 1, would_block[:5])

    def test_waits_cut_short_or_failed(self):
        # strace makes a read fail as on an empty input that does not block, then the wait:
        # poll, or ppoll where qemu-user makes the program's poll one.
        # name, injections, the message (none: status 0)
        cases = [("a signal cuts a wait short: the program waits again",
                  ["inject=read:error=EAGAIN:when=1", "inject=poll,ppoll:error=EINTR:when=1"],
                  None),
                 ("a failed wait ends the relay, after the lines read",
                  ["inject=read:error=EAGAIN:when=2", "inject=poll,ppoll:error=EPERM"],
                  "cannot wait for input: Operation not permitted")]
        for name, injections, error in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory:
                path = os.path.join(directory, "input")
                with open(path, "wb") as f:
                    f.write(b"a\nb\n")
                options = ["-P", path, "-e", "trace=read,poll,ppoll"]
                for injection in injections:
                    options += ["-e", injection]
                with open(path, "rb") as stdin:
                    result = traced(os.path.join(directory, "trace"), options, stdin=stdin)
                self.assertEqual(result.stdout, b"a\nb")
                assert_ended(self, result, error)

    @unittest.skipIf(WINDOWS, "wine hands a Windows program a handle that blocks")
    def test_output_that_would_block_is_a_write_error(self):
        # The C library drops what it has buffered when a write would block, so the program
        # cannot wait and go on: it stops with the message. What did arrive is the line's
        # start, in order.
        line = bytes(range(256)).replace(b"\n", b"") * 1000
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        try:
            result = run(stdin=line + b"\nend\n", stdout=write_end)
            os.close(write_end)
            write_end = None
            arrived = read_exactly(read_end, len(line))
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        assert_failed(self, result, "write error: Resource temporarily unavailable")
        self.assertTrue(0 < len(arrived) < len(line))
        self.assertEqual(arrived, line[:len(arrived)])


@unittest.skipIf(WINDOWS, "wine stands between the test and the Windows program's files")
@unittest.skipUnless(os.path.isdir("/proc/self/fdinfo"), "reads Linux's /proc/PID/fdinfo")
class InputBuffer(unittest.TestCase):
    SIZE = INPUT_BUFFER

    def test_input_is_read_in_blocks_of_the_size_chosen(self):
        # With its output pipe already full, the program stops at its first write, after
        # one read of the input file: the file's offset then shows how much that read asked.
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        try:
            while True:
                os.write(write_end, b"\0" * 65536)
        except BlockingIOError:
            pass
        os.set_blocking(write_end, True)
        with tempfile.TemporaryFile() as stdin:
            stdin.write(b"x\n" * (4 * self.SIZE // 2))
            stdin.seek(0)
            with started(stdin=stdin, stdout=write_end, stderr=subprocess.DEVNULL) as proc:
                os.close(write_end)
                position = 0
                end = time.monotonic() + DEADLINE
                while position == 0 and time.monotonic() < end:
                    time.sleep(0.01)
                    with open(f"/proc/{proc.pid}/fdinfo/0", encoding="ascii") as info:
                        position = int(info.readline().split()[1])
        os.close(read_end)
        self.assertEqual(position, self.SIZE)


def relay_short_then_huge_line(size, **kwargs):
    """Runs the program on a short line, then a line of size bytes and its newline, written
    while the program reads; the program may stop reading before the end."""
    def produce(stdin):
        chunk = b"x" * (1 << 20)
        try:
            stdin.write(b"short line\n")
            for _ in range(size // len(chunk)):
                stdin.write(chunk)
            stdin.write(b"x" * (size % len(chunk)) + b"\n")
        except BrokenPipeError:
            pass
        finally:
            try:
                stdin.close()
            except BrokenPipeError:
                pass

    with started(stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                 **kwargs) as proc:
        producer = threading.Thread(target=produce, args=(proc.stdin,))
        producer.start()
        result = finished(proc)
        producer.join(timeout=DEADLINE)
    return result


def assert_relayed_whole(test, size, wrapper=()):
    """A line of size bytes, then its newline and a last line, come out whole."""
    chunk = b"x" * (1 << 20)

    def produce(stdin):
        with stdin:
            for _ in range(size // len(chunk)):
                stdin.write(chunk)
            stdin.write(b"x" * (size % len(chunk)) + b"\nend\n")

    with started(stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                 wrapper=wrapper) as proc:
        producer = threading.Thread(target=produce, args=(proc.stdin,))
        producer.start()
        count, tail, wrong = 0, b"", 0
        while block := proc.stdout.read(1 << 20):
            count += len(block)
            tail = (tail + block)[-16:]
            wrong += len(block) - block.count(b"x")
        producer.join(timeout=DEADLINE)
        status = proc.wait(timeout=DEADLINE)
        err = proc.stderr.read()
    newline = on_platform(b"\n")
    test.assertEqual((status, err), (0, b""))
    test.assertEqual(count, size + len(newline) + 3)
    test.assertEqual(tail, b"x" * (13 - len(newline)) + newline + b"end")
    test.assertEqual(wrong, len(newline) + 3, "nothing but the line, its newline and end")


class MemoryExhaustion(unittest.TestCase):
    LIMIT = 64 << 20

    @unittest.skipIf(SANITIZED, "sanitizers reserve more address space than the limit allows")
    @unittest.skipIf(QEMU, "qemu's own mappings count against the limit")
    @unittest.skipIf(WINDOWS, "an address-space limit is set through POSIX setrlimit")
    def test_line_larger_than_the_address_space(self):
        limit = self.LIMIT
        result = relay_short_then_huge_line(
            2 * limit,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
        self.assertEqual(result.stdout, b"short line", "the line that did not fit is not written")
        assert_failed(self, result, "Cannot allocate memory")


if __name__ == "__main__":
    unittest.main()
