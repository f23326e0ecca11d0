"""The relay, end to end: bytes in, bytes out, when they come out, and every failure."""

import contextlib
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
import unittest

from harness import (DEADLINE, POINTER_BITS, QEMU, SANITIZED, WINDOWS,
                     assert_failed, directory_as_stdin, finished,
                     kernel_keeps_open_files_to_itself, on_platform, pending_bytes,
                     read_exactly, run, seccomp_works, started, traced, version_banner)


INPUT_BUFFER = 128 * 1024  # the size the program reads its input in


def full_device():
    return open("/dev/full", "wb")  # pylint: disable=consider-using-with


# The message of a write to a full device, and Windows' wording of it.
FULL = ("write error: No space left on device", rb"write error: .*space.*")


class RelayTable(unittest.TestCase):
    # name, arguments, standard input (bytes, or a context manager that gives a descriptor),
    # standard output (None: a pipe the test reads; else a function that opens it),
    # expected standard output, expected standard error (None: nothing; else the program's
    # one message, with a pattern for Windows' wording after it) and status, and, where
    # Windows' text mode makes the output differ by more than CR LF for each newline
    # written, the output there
    CASES = [
        ("empty input", [], b"", None, b"", None, 0),
        ("no newline at all", [], b"abc", None, b"abc", None, 0),
        ("final newline dropped", [], b"a\nb\n", None, b"a\nb", None, 0),
        ("unterminated last line kept", [], b"a\nb", None, b"a\nb", None, 0),
        ("only a newline", [], b"\n", None, b"", None, 0),
        ("two newlines", [], b"\n\n", None, b"\n", None, 0),
        ("empty line inside", [], b"a\n\nb\n", None, b"a\n\nb", None, 0),
        ("NUL bytes are data", [], b"a\0b\n\0\n", None, b"a\0b\n\0", None, 0),
        ("carriage returns: data, but CR LF is a newline on Windows", [],
         b"a\r\nb\r\n", None, b"a\r\nb\r", None, 0, b"a\r\nb"),
        ("Ctrl-Z: data, but the end of input on Windows", [],
         b"a\nb\x1ac\n", None, b"a\nb\x1ac", None, 0, b"a\r\nb"),
        ("high bytes", [], b"\xff\xfe\n\x80\n", None, b"\xff\xfe\n\x80", None, 0),
        ("lines that just fit the first block, then longer ones", [],
         b"x" * 61 + b"\n" + b"y" * 62 + b"\n" + b"z" * 63 + b"\n" + b"w" * 200 + b"\n", None,
         b"x" * 61 + b"\n" + b"y" * 62 + b"\n" + b"z" * 63 + b"\n" + b"w" * 200, None, 0),
        ("lines that fill each grown block to its NUL", [],
         b"a" * 126 + b"\n" + b"b" * 254 + b"\n" + b"c" * 510 + b"\n", None,
         b"a" * 126 + b"\n" + b"b" * 254 + b"\n" + b"c" * 510, None, 0),
        ("long lines", [], b"x" * 100_000 + b"\n" + b"y" * 70 + b"\n", None,
         b"x" * 100_000 + b"\n" + b"y" * 70, None, 0),
        ("many lines", [], b"line\n" * 10_000, None, (b"line\n" * 10_000)[:-1], None, 0),
        ("operands are ignored", ["no-such-file"], b"a\n", None, b"a", None, 0),
        ("a directory as input", [], directory_as_stdin, None, b"",
         ("Is a directory", rb".+"), 1),
        ("a full device", [], b"a\nb\n", full_device, b"", FULL, 1),
        ("a full device, the last line without a newline", [], b"abc", full_device, b"", FULL, 1),
        ("a full device, a line longer than the output buffer", [], b"x" * 300_000, full_device,
         b"", FULL, 1),
        ("--help to a full device", ["--help"], b"", full_device, b"", FULL, 1),
        ("--version to a full device", ["--version"], b"", full_device, b"", FULL, 1),
    ]

    def test_cases(self):
        for name, args, stdin, opened, stdout, stderr, status, *windows in self.CASES:
            with self.subTest(name), contextlib.ExitStack() as stack:
                if not isinstance(stdin, bytes):
                    stdin = stack.enter_context(stdin())
                output = stack.enter_context(opened()) if opened else subprocess.PIPE
                result = run(*args, stdin=stdin, stdout=output)
                if opened is None:
                    expected = windows[0] if WINDOWS and windows else on_platform(stdout)
                    self.assertEqual(result.stdout, expected)
                if stderr is None:
                    self.assertEqual((result.returncode, result.stderr), (status, b""))
                else:
                    self.assertEqual(status, 1)
                    assert_failed(self, result, *stderr)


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
        # standard stream closed before the program starts, its message
        for fd, text in [(0, "Bad file descriptor"), (1, "write error: Bad file descriptor")]:
            with self.subTest(fd=fd):
                result = run(stdin=b"a\n", preexec_fn=lambda fd=fd: os.close(fd))
                assert_failed(self, result, text)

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
                with open(trace, encoding="utf-8", errors="replace") as f:
                    reads = [line for line in f if line.startswith("read(")]
                read = data[:INPUT_BUFFER]
                self.assertEqual(result.stdout, read[:-1] if read.endswith(b"\n") else read)
                assert_failed(self, result, "Input/output error")
                self.assertEqual(len(reads), 2, "nothing is read after the failed read")
                self.assertIn("(INJECTED)", reads[-1])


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
    if os.geteuid() != 0 or not shutil.which("losetup"):
        raise unittest.SkipTest("a loop device needs root and losetup")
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


class OutputIsInput(unittest.TestCase):
    LINES = b"ab\ncd\n"
    DISK = b"".join(b"line%011d\n" % n for n in range((512 << 10) // 16))
    SHARED, APPEND, OVERWRITE, TRUNCATE = (None, os.O_WRONLY | os.O_APPEND, os.O_RDWR,
                                           os.O_WRONLY | os.O_TRUNC)
    # what the file holds after a run that goes ahead (writing the input over itself from
    # its start leaves it as it was)
    UNCHANGED, EMPTY, BANNER_APPENDED = range(3)
    NO_FIFO = "a Windows program cannot be handed a POSIX FIFO"
    NO_DEVICE = "a Windows program cannot be handed a POSIX block device"
    NO_SECCOMP = "needs a seccomp filter on x86_64 Linux to keep the kernel from answering"
    # name, arguments, what both ends are (made with the content), how standard output
    # opens it (SHARED: it is standard input's own open file) and where it starts, whether
    # the kernel may say which descriptors are one open file, whether the program refuses
    # on POSIX systems and on Windows (a string: why Windows cannot have the case), and what
    # the file holds after a run that goes ahead
    CASES = [
        ("appending", [], regular_file, LINES, APPEND, 0, True, True, True, None),
        ("appending to a file past 2 GiB", [], large_file, LINES, APPEND, 0, True, True, True,
         None),
        ("at the end of the file", [], regular_file, LINES, OVERWRITE, 6, True, True, True, None),
        ("one open file for both", [], regular_file, LINES, SHARED, 0, True, True, True, None),
        ("one open file, the kernel asked in vain", [], regular_file, LINES, SHARED, 0, False,
         True, NO_SECCOMP, None),
        ("truncating", [], regular_file, LINES, TRUNCATE, 0, True, False, False, EMPTY),
        ("at the input's position", [], regular_file, LINES, OVERWRITE, 0, True, False, True,
         UNCHANGED),
        ("an empty file at the input's position", [], regular_file, b"", OVERWRITE, 0, True,
         False, False, UNCHANGED),
        ("--version first, then appending", ["--version"], regular_file, LINES, APPEND, 0, True,
         False, False, BANNER_APPENDED),
        ("one FIFO for both", [], fifo, LINES, SHARED, 0, True, True, NO_FIFO, None),
        ("one FIFO, opened twice", [], fifo, LINES, OVERWRITE, 0, True, True, NO_FIFO, None),
        ("one block device for both", [], block_device, DISK, SHARED, 0, True, True, NO_DEVICE,
         None),
        ("a block device, appending", [], block_device, DISK, APPEND, 0, True, True, NO_DEVICE,
         None),
        ("/dev/null for both", [], dev_null, b"", APPEND, 0, True, False, False, UNCHANGED),
    ]

    def test_cases(self):
        for (name, args, both_ends, content, how, position, kernel_answers, refused,
             on_windows, outcome) in self.CASES:
            with self.subTest(name), contextlib.ExitStack() as stack:
                if WINDOWS and isinstance(on_windows, str):
                    self.skipTest(on_windows)
                if not kernel_answers and (WINDOWS or not seccomp_works()):
                    self.skipTest(self.NO_SECCOMP)
                path = stack.enter_context(both_ends(content))
                stdin = os.open(path, os.O_RDWR)
                stack.callback(os.close, stdin)
                stdout = stdin
                if how is not self.SHARED:
                    stdout = os.open(path, how)
                    stack.callback(os.close, stdout)
                if position:
                    os.lseek(stdout, position, os.SEEK_SET)
                size = os.fstat(stdin).st_size

                def limits(kernel_answers=kernel_answers):
                    # Should the program read its own output, a file stops growing.
                    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
                    if not kernel_answers:
                        kernel_keeps_open_files_to_itself()

                result = run(*args, stdin=stdin, stdout=stdout, preexec_fn=limits)
                if on_windows if WINDOWS else refused:
                    assert_failed(self, result, "input file is output file")
                    expected = content
                else:
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    expected = {self.UNCHANGED: content, self.EMPTY: b"",
                                self.BANNER_APPENDED: content + version_banner()}[outcome]
                if both_ends is large_file:
                    self.assertEqual(os.path.getsize(path), size)
                    self.assertEqual(remaining(path, stdin, len(expected))[:-1], expected)
                else:
                    self.assertEqual(remaining(path, stdin, len(expected)), expected)


class WriteErrors(unittest.TestCase):
    def test_held_newline_leaves_with_the_next_line(self):
        # In the same write: a consumer never sees a newline at the end, not for a moment.
        with tempfile.TemporaryDirectory() as directory:
            trace = os.path.join(directory, "trace")
            result = traced(trace, ["-e", "trace=write"], stdin=b"a\nb\nc\n",
                            stdout=subprocess.DEVNULL)
            with open(trace, encoding="utf-8") as f:
                writes = re.findall(r'^write\(1, "(.*)", \d+\)', f.read(), re.M)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(writes, ["a", "\\nb", "\\nc"])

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
            self.assertEqual(result.returncode, -signal.SIGPIPE)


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
                        out = proc.stdout.fileno()
                        os.write(writing, b"a\n")
                        self.assertEqual(read_exactly(out, 1), b"a")
                        time.sleep(0.3)
                        os.write(writing, b"b")
                        time.sleep(0.3)
                        os.write(writing, b"c\nd")
                        self.assertEqual(read_exactly(out, len(on_platform(b"\nbc"))),
                                         on_platform(b"\nbc"))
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
@unittest.skipUnless(os.path.isdir("/proc/self/fdinfo"), "needs Linux's /proc/PID/fdinfo")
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

    @unittest.skipUnless(POINTER_BITS == 32, "a count holds any line that fits in 64-bit memory")
    def test_line_longer_than_a_count_can_hold(self):
        # Past the largest count of 32-bit sizes, whether memory gives out first or the
        # buffer reaches its ceiling.
        result = relay_short_then_huge_line((1 << 31) + 1)
        self.assertEqual(result.stdout, b"short line", "the line that did not fit is not written")
        assert_failed(self, result, "Cannot allocate memory")


if __name__ == "__main__":
    unittest.main()
