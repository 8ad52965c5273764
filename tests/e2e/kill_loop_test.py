#!/usr/bin/env python3
"""A short kill loop (scripts/demo/kill_loop.py) against the demonstration's
bundle: updaters killed with SIGKILL at random points of fresh installs,
version changes and self-updates, each followed by a normal start that must
leave every component whole and nothing beside the bundle.

  BRENIK_E2E_BUILD=<demo build folder> [BRENIK_KILL_LOOP_SEED=<n>] python3 kill_loop_test.py

Without a seed each run takes a new one; a failure names it.
"""

import os
import random
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "scripts", "demo"))
from kill_loop import KINDS, KillLoop, LoopAborted  # noqa: E402

ITERATIONS = 12
# Seconds after which no further attempt begins, so that a slow build (a
# sanitizer's) stays inside the case's time limit.
BUDGET = 30


class KillLoopTest(unittest.TestCase):
    def test_updaters_killed_at_random_points_leave_every_component_whole(self):
        build = os.environ.get("BRENIK_E2E_BUILD")
        if not build:
            self.fail("BRENIK_E2E_BUILD must name the demo build folder")
        seed = os.environ.get("BRENIK_KILL_LOOP_SEED")
        seed = int(seed) if seed else random.SystemRandom().randrange(1 << 32)
        folder = tempfile.mkdtemp(prefix="brenik-kill-loop-")
        loop = KillLoop(build, folder, seed)
        try:
            loop.run(ITERATIONS, BUDGET)
        except LoopAborted as error:
            self.fail("%s\n%s\nkept the loop's folder: %s" % (error, loop.summary(), folder))
        summary = loop.summary()
        print(summary)
        failed = bool(loop.failures())
        if failed:
            print("kept the loop's folder: %s" % folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)
        self.assertFalse(failed, summary)
        # A loop whose kills all came too late would have tested nothing.
        for kind in KINDS:
            self.assertTrue(any(a.killed for a in loop.attempts if a.kind == kind),
                            "no %s was killed\n%s" % (kind, summary))


if __name__ == "__main__":
    unittest.main()
