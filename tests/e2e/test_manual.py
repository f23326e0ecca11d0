"""The manual page agrees with the program: its options, bug address, author, copyright,
version and messages."""

import contextlib
import itertools
import os
import re
import resource
import tempfile
import unittest

from harness import (QEMU, SANITIZED, STRACE, WINDOWS, directory_as_stdin, invoked_name, run,
                     traced)

MANUAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc",
                      "dallyfeed.1")


def manual_text():
    with open(MANUAL, encoding="utf-8") as page:
        return page.read()


def section(text, name):
    match = re.search(rf"^\.SH {name}\n(.*?)(?=^\.SH |\Z)", text, re.M | re.S)
    return match.group(1) if match else ""


class ManualAgreesWithHelp(unittest.TestCase):
    def setUp(self):
        self.help = run("--help").stdout.decode()
        self.manual = manual_text()

    def test_same_options(self):
        documented = re.findall(r"^\.B \\-\\-([a-z-]+)$", section(self.manual, "OPTIONS"), re.M)
        offered = re.findall(r"^\s+--([a-z-]+)\s", self.help, re.M)
        self.assertTrue(offered)
        self.assertEqual(documented, offered)

    def test_same_bug_address(self):
        in_manual = re.search(r"<(.+?)>", section(self.manual, "REPORTING BUGS"))
        in_help = re.search(r"Report bugs to <(.+?)>", self.help)
        self.assertIsNotNone(in_manual)
        self.assertIsNotNone(in_help)
        self.assertEqual(in_manual.group(1).replace("\\-", "-"), in_help.group(1))

    def test_same_author_and_copyright(self):
        banner = run("--version").stdout.decode().splitlines()
        author = next(line for line in banner if line.startswith("Written by "))
        notice = next(line for line in banner if line.startswith("Copyright "))
        self.assertIn(author, section(self.manual, "AUTHOR"))
        self.assertIn(notice, section(self.manual, "COPYRIGHT"))

    def test_same_version(self):
        version = run("--version").stdout.decode().split("\n")[0].split()[-1]
        title = re.search(r'^\.TH DALLYFEED 1 \S+ "tintwork (\S+)"', self.manual, re.M)
        self.assertIsNotNone(title)
        self.assertEqual(title.group(1), version)


def diagnostics(manual):
    """The messages that DIAGNOSTICS lists, as (entry, pattern): the entry as the page
    gives it, and a pattern in which its italic words stand for any text. An entry all in
    italics stands for the system's description of an error, and has no pattern."""
    entries = []
    for macro, arguments in re.findall(r"^\.TP\n\.([BI]{1,2}) (.*)$",
                                       section(manual, "DIAGNOSTICS"), re.M):
        # Arguments part at unescaped blanks: .B and .I join them with a blank, .BI and
        # .IB alternate their fonts and join them with none.
        words = [word.replace("\\ ", " ").replace("\\-", "-")
                 for word in re.split(r"(?<!\\) ", arguments)]
        if len(macro) == 1:
            parts = [(macro, " ".join(words))]
        else:
            parts = list(zip(itertools.cycle(macro), words))
        entry = "".join(word for _, word in parts)
        if all(font == "I" for font, _ in parts):
            entries.append((entry, None))
        else:
            entries.append((entry, "".join(".+" if font == "I" else re.escape(word)
                                           for font, word in parts)))
    return entries


SYSTEM_DESCRIPTIONS = {os.strerror(number) for number in range(1, 256)}


@contextlib.contextmanager
def file_holding(content):
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "file")
        with open(path, "wb") as f:
            f.write(content)
        yield path


class ManualListsEveryMessage(unittest.TestCase):
    """Each message the program prints, provoked for real, is one that DIAGNOSTICS lists,
    and each one listed is printed by one of these runs."""

    @unittest.skipIf(WINDOWS, "the Windows runtime words the system's errors its own way")
    @unittest.skipIf(SANITIZED or QEMU, "an address-space limit leaves the program no room")
    @unittest.skipUnless(STRACE, "needs strace")
    def test_messages(self):
        printed = {}
        with directory_as_stdin() as directory:
            printed["a directory as input"] = run(stdin=directory)
        with open("/dev/full", "wb") as stdout:
            printed["a full device as output"] = run(stdin=b"a\nb\n", stdout=stdout)
        with file_holding(b"a\nb\n") as path, open(path, "rb") as stdin, \
                open(path, "ab") as stdout:
            printed["output appended to the input"] = run(stdin=stdin, stdout=stdout)
        limit = 64 << 20
        printed["a line past the memory there is"] = run(
            stdin=b"x" * 2 * limit,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
        with file_holding(b"a\n") as path, open(path, "rb") as stdin:
            printed["a wait that fails"] = traced(
                path + ".trace", ["-P", path, "-e", "trace=read,poll,ppoll",
                                  "-e", "inject=read:error=EAGAIN:when=1",
                                  "-e", "inject=poll,ppoll:error=EPERM"], stdin=stdin)

        entries = diagnostics(manual_text())
        self.assertTrue(entries)
        unmatched = {entry for entry, _ in entries}
        prefix = f"{invoked_name()}: "
        for provocation, result in printed.items():
            with self.subTest(provocation):
                self.assertEqual(result.returncode, 1, result.stderr)
                text = result.stderr.decode()
                self.assertTrue(text.startswith(prefix) and text.endswith("\n"), text)
                text = text[len(prefix):-1]
                listed = [entry for entry, pattern in entries
                          if (re.fullmatch(pattern, text) if pattern
                              else text in SYSTEM_DESCRIPTIONS)]
                self.assertTrue(listed, f"DIAGNOSTICS does not list {text!r}")
                unmatched -= set(listed)
        self.assertEqual(unmatched, set(), "listed in DIAGNOSTICS, printed by none of the runs")


if __name__ == "__main__":
    unittest.main()
