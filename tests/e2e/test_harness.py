"""The harness's own assertions, each handed a run it must refuse."""

import subprocess
import unittest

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


if __name__ == "__main__":
    unittest.main()
