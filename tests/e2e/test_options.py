"""The option stage, end to end: --help, --version, and options the parser rejects."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import (DEADLINE, PROGRAM, WINDOWS, command, completed, directory_as_stdin,
                     finished, help_text, on_platform, run, run_named, started,
                     version_banner)

VERSION = version_banner()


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
        # an option after an operand is an option still
        (["input.txt", "--help"], help_text(), False),
    ]

    def test_cases(self):
        for args, stdout, diagnosed in self.CASES:
            with self.subTest(args=args):
                result = run(*args, stdin=b"never read\n")
                self.assertEqual(result.stdout, stdout)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr != b"", diagnosed, result.stderr)

    def test_help_names_the_program_as_invoked(self):
        with tempfile.TemporaryDirectory() as directory:
            renamed = os.path.join(directory, "renamed" + os.path.splitext(PROGRAM)[1])
            shutil.copy(PROGRAM, renamed)
            result = completed(subprocess.run(command("--help", program=renamed),
                                              capture_output=True, timeout=DEADLINE,
                                              check=False))
        self.assertEqual(result.stdout, help_text(renamed))
        self.assertEqual((result.returncode, result.stderr), (0, b""))

    @unittest.skipIf(WINDOWS, "an empty argv[0] reaches the program only from a POSIX execve")
    def test_empty_program_name_is_replaced(self):
        # Linux makes an empty argument list into one empty argument: argc is then 1.
        for args in [[], ["--bogus"]]:
            with self.subTest(args=args), directory_as_stdin() as fd:
                failed = run_named("", *args, stdin=fd)
            *parser_message, message = failed.stderr.decode().splitlines()
            self.assertEqual(message, "dallyfeed: Is a directory")
            self.assertEqual(len(parser_message), len(args))
            for line in parser_message:
                self.assertTrue(line.startswith("dallyfeed: "), line)
            self.assertEqual(failed.returncode, 1)
        helped = run_named("", "--help")
        self.assertEqual(helped.stdout, help_text("dallyfeed"))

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
        self.assertEqual(result.returncode, 0, result.stderr)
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
