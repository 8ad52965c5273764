"""The usage of scripts/backend/nginx.sh: printed for --help, and to standard
error with exit status 2 for arguments it cannot take (nothing is started)."""
import os
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "backend", "nginx.sh")
USAGE_LINES = ("scripts/backend/nginx.sh start STATE ROOT PORT CA_FOLDER [LIMIT_RATE]",
               "scripts/backend/nginx.sh stop STATE")


class NginxScriptTest(unittest.TestCase):
    def run_script(self, *args):
        return subprocess.run([SCRIPT] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=30)

    def test_help(self):
        done = self.run_script("--help")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        for line in USAGE_LINES:
            self.assertIn(line, done.stdout)

    def test_wrong_arguments(self):
        with tempfile.TemporaryDirectory() as tmp:
            state = os.path.join(tmp, "state")
            cases = [
                ("none", []),
                ("unknown command", ["begin", state]),
                ("start without its folders", ["start", state]),
                ("start with too many", ["start", state, tmp, "8443", tmp, "64k", "more"]),
                ("a port that is no number", ["start", state, tmp, "https", tmp]),
                ("stop without a folder", ["stop"]),
            ]
            for name, args in cases:
                with self.subTest(name):
                    done = self.run_script(*args)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertEqual(done.stdout, "")
                    self.assertTrue(done.stderr.startswith("nginx.sh: wrong arguments"),
                                    done.stderr)
                    for line in USAGE_LINES:
                        self.assertIn(line, done.stderr)
                    self.assertFalse(os.path.exists(state))


if __name__ == "__main__":
    unittest.main()
