"""The relay, end to end: bytes in, bytes out, when they come out, and every failure."""

import os
import resource
import signal
import subprocess
import tempfile
import threading
import time
import tty
import unittest

from harness import (DEADLINE, POINTER_BITS, QEMU, SANITIZED, WINDOWS, assert_failed,
                     directory_as_stdin, finished, on_platform, pending_bytes, read_exactly,
                     run, started)


class RelayTable(unittest.TestCase):
    # name, arguments, standard input, expected standard output, and where Windows' text
    # mode makes it differ by more than CR LF for each newline written, the output there
    CASES = [
        ("empty input", [], b"", b""),
        ("no newline at all", [], b"abc", b"abc"),
        ("final newline dropped", [], b"a\nb\n", b"a\nb"),
        ("unterminated last line kept", [], b"a\nb", b"a\nb"),
        ("only a newline", [], b"\n", b""),
        ("two newlines", [], b"\n\n", b"\n"),
        ("empty line inside", [], b"a\n\nb\n", b"a\n\nb"),
        ("NUL bytes are data", [], b"a\0b\n\0\n", b"a\0b\n\0"),
        ("carriage returns: data, but CR LF is a newline on Windows", [],
         b"a\r\nb\r\n", b"a\r\nb\r", b"a\r\nb"),
        ("Ctrl-Z: data, but the end of input on Windows", [],
         b"a\nb\x1ac\n", b"a\nb\x1ac", b"a\r\nb"),
        ("high bytes", [], b"\xff\xfe\n\x80\n", b"\xff\xfe\n\x80"),
        ("long lines", [], b"x" * 100_000 + b"\n" + b"y" * 70 + b"\n",
         b"x" * 100_000 + b"\n" + b"y" * 70),
        ("many lines", [], b"line\n" * 10_000, (b"line\n" * 10_000)[:-1]),
        ("operands are ignored", ["no-such-file"], b"a\n", b"a"),
    ]

    def test_cases(self):
        for name, args, stdin, stdout, *windows in self.CASES:
            with self.subTest(name):
                result = run(*args, stdin=stdin)
                expected = windows[0] if WINDOWS and windows else on_platform(stdout)
                self.assertEqual(result.stdout, expected)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 0)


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
    def test_directory_as_input(self):
        with directory_as_stdin() as fd:
            result = run(stdin=fd)
        self.assertEqual(result.stdout, b"")
        assert_failed(self, result, "Is a directory")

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


class OutputIsInput(unittest.TestCase):
    CONTENT = b"ab\ncd\n"
    # how standard output opens the input file (None: it is standard input's own open
    # file), where it starts, the file's size (a hole after the content), whether the
    # program must refuse, and whether the case can be told on Windows
    CASES = [
        ("appending", "ab", 0, 6, True, False),
        ("appending to a file past 2 GiB", "ab", 0, 3 << 30, True, False),
        ("at the end of the file", "r+b", 6, 6, True, True),
        ("one open file for both", None, 0, 6, True, True),
        ("truncating", "wb", 0, 6, False, True),
        ("at the input's position", "r+b", 0, 6, False, True),
    ]

    def test_cases(self):
        for name, mode, position, size, refused, on_windows in self.CASES:
            if WINDOWS and not on_windows:
                # wine hands a Windows program a Unix O_APPEND descriptor as a plain write
                # handle at offset 0: nothing the program can ask shows the append.
                continue
            with self.subTest(name), tempfile.TemporaryDirectory() as directory:
                path = os.path.join(directory, "f")
                with open(path, "wb") as f:
                    f.write(self.CONTENT)
                    f.truncate(size)
                with open(path, "rb+") as stdin, open(path, mode or "rb") as own:
                    stdout = stdin if mode is None else own
                    stdout.seek(position)
                    # Should the program read its own output, the file stops growing.
                    result = run(stdin=stdin.fileno(), stdout=stdout, preexec_fn=lambda: (
                        resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))))
                # A run that goes ahead writes the input over itself, in place.
                written = b"" if refused else on_platform(self.CONTENT[:-1])
                with open(path, "rb") as f:
                    head = f.read(len(self.CONTENT))
                if mode == "wb":
                    self.assertEqual(os.path.getsize(path), 0)
                else:
                    self.assertEqual((os.path.getsize(path), head),
                                     (size, written + self.CONTENT[len(written):]))
                if refused:
                    assert_failed(self, result, "input file is output file")
                else:
                    self.assertEqual((result.returncode, result.stderr), (0, b""))


class WriteErrors(unittest.TestCase):
    def test_full_device(self):
        # The relay, and the help text and banner, which are written the same way.
        for args in [[], ["--help"], ["--version"]]:
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                result = run(*args, stdin=b"a\nb\n", stdout=full)
                assert_failed(self, result, "write error: No space left on device",
                              rb"write error: .*space.*")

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


@unittest.skipIf(WINDOWS, "wine stands between the test and the Windows program's files")
@unittest.skipUnless(os.path.isdir("/proc/self/fdinfo"), "needs Linux's /proc/PID/fdinfo")
class InputBuffer(unittest.TestCase):
    SIZE = 128 * 1024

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
