#!/usr/bin/env python3
"""The demonstration's run (scripts/demo/demo.py run, which scripts/run.sh
starts) when its fixed port is taken: one line saying so, exit status 1.

  BRENIK_E2E_BUILD=<demo build folder> python3 demo_run_test.py
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "demo",
                    "demo.py")


class DemoRunTest(unittest.TestCase):
    def test_a_taken_port_is_named_in_one_line(self):
        build = os.environ.get("BRENIK_E2E_BUILD")
        if not build:
            self.fail("BRENIK_E2E_BUILD must name the demo build folder")
        with open(os.path.join(build, "out", "demo.json")) as f:
            port = json.load(f)["port"]
        folder = tempfile.mkdtemp(prefix="brenik-demo-run-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        holder = socket.socket()
        self.addCleanup(holder.close)
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind(("127.0.0.1", port))
        holder.listen()

        done = subprocess.run([sys.executable, DEMO, "run", build, os.path.join(folder, "demo")],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=120)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertNotIn("Traceback", done.stderr)
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertTrue(lines[0].startswith("demo.py: the backend did not start: "), lines[0])
        self.assertIn("port %d on 127.0.0.1 is in use" % port, lines[0])
        self.assertIn("BRENIK_DEMO_PORT", lines[0])
        self.assertNotIn("== step 1", done.stdout)


if __name__ == "__main__":
    unittest.main()
