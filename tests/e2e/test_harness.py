"""The harness's own assertions, each handed a run it must refuse, and the exit status
that suite.py gives ctest for each kind of run."""

import contextlib
import io
import os
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

import suite
from harness import assert_failed, completed, message

TEXT = "write error: No space left on device"
WINDOWS_PATTERN = rb"write error: .*space.*"


def result(status, stderr):
    return completed(subprocess.CompletedProcess([], status, b"", stderr))


class AssertFailed(unittest.TestCase):
    def test_takes_status_1_and_the_message(self):
        assert_failed(self, result(1, message(TEXT)), TEXT, WINDOWS_PATTERN)

    def test_refuses_another_status_and_shows_the_message(self):
        for status in [0, 2, -25]:
            with self.subTest(status=status):
                with self.assertRaises(AssertionError) as refused:
                    assert_failed(self, result(status, message(TEXT)), TEXT, WINDOWS_PATTERN)
                self.assertIn(f"standard error: {message(TEXT)!r}", str(refused.exception))

    def test_refuses_another_message(self):
        for stderr in [b"", message("Success"), message(TEXT) * 2]:
            with self.subTest(stderr=stderr):
                with self.assertRaises(AssertionError):
                    assert_failed(self, result(1, stderr), TEXT, WINDOWS_PATTERN)


# Test modules of a line or a few, and what suite.py must say of each, with CI unset and
# with CI=true.
SUITES = [
    ("passes", "class T(unittest.TestCase):\n    def test(self): pass", 0, 0),
    ("fails", "class T(unittest.TestCase):\n    def test(self): self.fail()", 1, 1),
    ("skips for the platform while another runs",
     "class T(unittest.TestCase):\n    def test(self): pass\n"
     "    @unittest.skip('not here')\n    def test_other(self): pass", 0, 0),
    ("skips every test", "@unittest.skip('not here')\nclass T(unittest.TestCase):\n"
     "    def test(self): pass", 77, 77),
    ("skips in setUpClass", "class T(unittest.TestCase):\n    @classmethod\n"
     "    def setUpClass(cls): raise unittest.SkipTest('no device here')\n"
     "    def test(self): pass", 77, 77),
    ("lacks a tool", "class T(unittest.TestCase):\n    def test(self): pass\n"
     "    @unittest.skip('needs a tool')\n    def test_other(self): pass", 77, 1),
]


class SuiteStatus(unittest.TestCase):
    def test_each_kind_of_run(self):
        with tempfile.TemporaryDirectory() as folder:
            sys.path.insert(0, folder)
            self.addCleanup(sys.path.remove, folder)
            for name, body, plain, in_ci in SUITES:
                module = "suite_" + "_".join(name.split())
                with open(os.path.join(folder, module + ".py"), "w", encoding="utf-8") as file:
                    file.write(f"import unittest\n{body}\n")
                for ci, expected in [(None, plain), ("true", in_ci)]:
                    with self.subTest(name, CI=ci):
                        environment = {k: v for k, v in os.environ.items() if k != "CI"}
                        if ci:
                            environment["CI"] = ci
                        said = io.StringIO()
                        with mock.patch.dict(os.environ, environment, clear=True), \
                                contextlib.redirect_stderr(said):
                            status = suite.main([module])
                        self.assertEqual(status, expected, said.getvalue())


if __name__ == "__main__":
    unittest.main()
