"""Lines at the limits of a 32-bit count, which only a 32-bit program has: a suite of its
own, which only a 32-bit build has (the skip below serves a run by hand elsewhere)."""

import platform
import shutil
import unittest

from harness import POINTER_BITS, QEMU, WINDOWS, assert_failed
from test_relay import assert_relayed_whole, relay_short_then_huge_line


@unittest.skipUnless(POINTER_BITS == 32, "a 64-bit program has room for far longer lines")
class ThirtyTwoBitCount(unittest.TestCase):
    @unittest.skipIf(WINDOWS, "a 32-bit Windows program has 2 GiB of address space, too little "
                              "for the line's block of 2 GiB")
    @unittest.skipIf(QEMU, "qemu-user lays out a 32-bit program's memory as the kernel usually "
                           "does, with no hole of 2 GiB beside the 1 GiB block")
    @unittest.skipUnless(shutil.which("setarch"), "needs setarch")
    def test_lines_at_the_ceiling(self):
        # The block grows past 1 GiB to its ceiling, 2 GiB less a byte, the largest that a
        # 32-bit C library grants: room for the longest line, its newline and the NUL. The
        # kernel's usual layout puts the 1 GiB block mid-way down the address space, with no
        # hole of 2 GiB left beside or below it; the legacy layout lets it grow in place.
        legacy = ("setarch", platform.machine(), "-L")
        longest = (1 << 31) - 3
        with self.subTest("the longest line"):
            assert_relayed_whole(self, longest, wrapper=legacy)
        with self.subTest("a byte more"):
            result = relay_short_then_huge_line(longest + 1, wrapper=legacy)
            self.assertEqual(result.stdout, b"short line",
                             "the line that did not fit is not written")
            assert_failed(self, result, "Cannot allocate memory")

    def test_line_longer_than_a_count_can_hold(self):
        # Past the largest count of 32-bit sizes, whether memory gives out first or the
        # buffer reaches its ceiling.
        result = relay_short_then_huge_line((1 << 31) + 1)
        self.assertEqual(result.stdout, b"short line", "the line that did not fit is not written")
        assert_failed(self, result, "Cannot allocate memory")


if __name__ == "__main__":
    unittest.main()
