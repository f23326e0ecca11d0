"""A line past 2 GiB, which only a 64-bit program has room for: a suite of its own, so
that only a 64-bit build without the sanitizers has (the skips below serve a run by hand
elsewhere)."""

import unittest

from harness import POINTER_BITS, SANITIZED
from test_relay import assert_relayed_whole


class HugeLine(unittest.TestCase):
    @unittest.skipUnless(POINTER_BITS == 64, "a count of 32 bits cannot hold such a line")
    @unittest.skipIf(SANITIZED, "the sanitizers' shadow of a 4 GiB block is more than the test "
                                "machine should lend one test")
    def test_a_line_past_2_gib_comes_out_whole(self):
        assert_relayed_whole(self, (1 << 31) + 1)


if __name__ == "__main__":
    unittest.main()
