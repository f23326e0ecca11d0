"""The refusal on block devices, which a loop device gives only to root: a suite of its
own, so that ctest shows it skipped where it cannot run (sudo ctest runs it)."""

import os
import shutil
import subprocess
import unittest

import test_relay
from harness import WINDOWS
from test_relay import APPEND, DISK, NO_DEVICE, OVERWRITE, SHARED, Ends, block_device


@unittest.skipIf(WINDOWS, NO_DEVICE)
@unittest.skipUnless(os.geteuid() == 0, "a loop device needs root")
@unittest.skipUnless(shutil.which("losetup"), "needs losetup")
class OutputIsInputOnDevices(test_relay.OutputIsInput):
    CASES = [
        Ends("one block device for both", SHARED, refused=True, make=block_device,
             content=DISK),
        Ends("a block device, appending", APPEND, refused=True, make=block_device,
             content=DISK),
        Ends("two block devices, output ahead", OVERWRITE, refused=False, make=block_device,
             content=DISK, position=1, two=True),
    ]

    @classmethod
    def setUpClass(cls):
        # A container may have no loop devices at all, for root too.
        made = subprocess.run(["losetup", "--find"], capture_output=True, text=True,
                              check=False)
        if made.returncode != 0:
            raise unittest.SkipTest(f"no loop device here: {made.stderr.strip()}")


if __name__ == "__main__":
    unittest.main()
