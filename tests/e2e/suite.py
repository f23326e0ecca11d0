"""Runs end-to-end test modules as ctest runs them, and tells ctest about skips.

Usage: python3 suite.py MODULE...   (from this folder)
Exit status: 0 when every test passed, or some were skipped for this platform while others
ran; 1 when one failed; and 77 (ctest's skip code for these tests) when none failed but
none ran either, whatever the reasons, or one was skipped for a tool this machine lacks:
its reason starts with "needs ", as no other reason does. With CI=true in the environment
a skip for want of a tool fails the suite (status 1): CI installs every tool, so a missing
one is a fault of its install step.
"""

import os
import sys
import unittest

SKIPPED = 77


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
        return SKIPPED
    # A skipped subtest leaves its test run; a skipped test has no subtests; a class
    # whose setUpClass skips is recorded by a stand-in that is no test, and runs none.
    whole = {test.id() for test, _ in result.skipped
             if isinstance(test, unittest.TestCase) and not hasattr(test, "test_case")}
    if result.testsRun == len(whole):
        reasons = sorted({reason for _, reason in result.skipped})
        print(f"nothing ran here: {'; '.join(reasons)}", file=sys.stderr)
        return SKIPPED
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.splitlines()[2])
    sys.exit(main(sys.argv[1:]))
