"""The option stage, end to end: --help, --version, and options the parser rejects."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import (DEADLINE, EMULATOR, ENV, PROGRAM, WINDOWS, command, directory_as_stdin,
                     finished, invoked_name, on_platform, run, started)

HELP = """\
Usage: {program} [OPTION]...
Read from in and write to standard out, delaying newline until a complete
line has been read.

      --help     display this help and exit
      --version  output version information and exit

Report bugs to <bug-tintwork@tintwork.org>.
"""

VERSION = """\
dallyfeed (tintwork) {version}
Written by Maren Toldvik.

Copyright (C) 2026 Maren Toldvik
This is free software; see the source for copying conditions.  There is NO
warranty; not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.
""".format(version=os.environ.get("DALLYFEED_VERSION", "?")).encode()
VERSION = on_platform(VERSION)


def help_text(program=PROGRAM):
    return on_platform(HELP.format(program=invoked_name(program)).encode())


class HelpAndVersion(unittest.TestCase):
    # arguments, expected standard output, whether the parser says something on standard
    # error (otherwise it stays empty); the status is 0
    CASES = [
        (["--help"], help_text(), False),
        (["--he"], help_text(), False),
        (["--version"], VERSION, False),
        (["--vers"], VERSION, False),
        (["--help", "--version"], help_text(), False),
        (["--version", "--help"], VERSION, False),
        (["--bogus", "--version"], VERSION, True),
    ]

    def test_cases(self):
        for args, stdout, diagnosed in self.CASES:
            with self.subTest(args=args):
                result = run(*args, stdin=b"never read\n")
                self.assertEqual(result.stdout, stdout)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr != b"", diagnosed, result.stderr)

    def test_help_names_the_program_as_invoked(self):
        with tempfile.TemporaryDirectory() as directory:
            renamed = os.path.join(directory, "renamed" + os.path.splitext(PROGRAM)[1])
            shutil.copy(PROGRAM, renamed)
            result = subprocess.run(command("--help", program=renamed), capture_output=True,
                                    timeout=DEADLINE, check=False)
        self.assertEqual(result.stdout, help_text(renamed))
        self.assertEqual(result.returncode, 0)

    @unittest.skipIf(WINDOWS or EMULATOR,
                     "an empty argv[0] reaches the program only from a POSIX execve of it")
    def test_empty_program_name_is_replaced(self):
        with directory_as_stdin() as fd:
            failed = subprocess.run(["", "--bogus"], executable=PROGRAM, stdin=fd, env=ENV,
                                    capture_output=True, timeout=DEADLINE, check=False)
        helped = subprocess.run(["", "--help"], executable=PROGRAM, env=ENV,
                                capture_output=True, timeout=DEADLINE, check=False)
        self.assertEqual(helped.stdout, help_text("dallyfeed"))
        parser_message, message = failed.stderr.decode().splitlines()
        self.assertTrue(parser_message.startswith("dallyfeed: "), parser_message)
        self.assertEqual(message, "dallyfeed: Is a directory")
        self.assertEqual(failed.returncode, 1)

    def test_standard_input_is_never_read(self):
        for option in ["--help", "--version"]:
            with self.subTest(option):
                # A producer that never ends: the program must not wait for it.
                with started(option, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL) as proc:
                    self.assertEqual(finished(proc).returncode, 0)


class IgnoredArguments(unittest.TestCase):
    # arguments the parser rejects: each is diagnosed, then the relay runs as usual
    REJECTED = [["--bogus"], ["-h"], ["-v"], ["--help=x"], ["--version=1"]]
    # arguments that are not options at all
    OPERANDS = [["input.txt"], ["--", "--help"], ["-"]]

    def relays(self, args):
        result = run(*args, stdin=b"a\nb\n")
        self.assertEqual(result.stdout, on_platform(b"a\nb"))
        self.assertEqual(result.returncode, 0)
        return result.stderr

    def test_rejected_options_are_diagnosed_and_ignored(self):
        for args in self.REJECTED:
            with self.subTest(args=args):
                self.assertNotEqual(self.relays(args), b"", "the parser says what it rejects")

    def test_operands_are_ignored(self):
        for args in self.OPERANDS:
            with self.subTest(args=args):
                self.assertEqual(self.relays(args), b"")


if __name__ == "__main__":
    unittest.main()
