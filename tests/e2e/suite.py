"""Runs end-to-end test modules as ctest runs them, and tells ctest about skips.

Usage: python3 suite.py MODULE...   (from this folder)
Exit status: 0 when every test passed or was skipped for this platform, 1 when one
failed, and 77 (ctest's skip code for these tests) when none failed but one was skipped
for a tool this machine lacks: its reason starts with "needs ", as no platform's does.
With CI=true in the environment such a skip fails the suite (status 1): CI installs every
tool, so a missing one is a fault of its install step.
"""

import os
import sys
import unittest

MISSING_TOOL = 77


def main(modules):
    tests = unittest.defaultTestLoader.loadTestsFromNames(modules)
    result = unittest.TextTestRunner(verbosity=2).run(tests)
    if not result.wasSuccessful():
        return 1
    missing = sorted({reason for _, reason in result.skipped if reason.startswith("needs ")})
    if missing:
        print(f"skipped for want of a tool: {'; '.join(missing)}", file=sys.stderr)
        if os.environ.get("CI") == "true":
            print("CI=true: every tool must be installed", file=sys.stderr)
            return 1
        return MISSING_TOOL
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.splitlines()[2])
    sys.exit(main(sys.argv[1:]))
