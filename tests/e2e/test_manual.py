"""The manual page agrees with the program: its options, bug address, author, copyright
and version."""

import os
import re
import unittest

from harness import run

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


if __name__ == "__main__":
    unittest.main()
