"""The command line of tools/make_backend.py, run as a user runs it: the
input it refuses (one line, exit status 2, nothing published), the warning
for a name the bootstrap does not read, and what a good run reports.
What the files it writes hold is read back by make_backend_test.cpp."""
import hashlib
import json
import os
import re
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
SCRIPT = os.path.join(TOOLS, "make_backend.py")
sys.path.insert(0, TOOLS)
import make_backend  # noqa: E402

BASE = "https://127.0.0.1:9443"
MANIFEST = BASE + "/v1/products/launcher/" + "ab" * 20 + "/mac-os.json"
MANIFEST_PATH = os.path.join("v1", "products", "launcher", "ab" * 20, "mac-os.json")


class MakeBackendCommandLineTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.out = os.path.join(self.root, "out")
        self.core = self.write("core/launcher.bundle/Contents/MacOS/launcher", b"core one\n")
        self.write("core/launcher.bundle/Contents/Resources/text.txt", b"x" * 5000)
        self.runtime = self.write("jre/jre.bundle/Contents/Home/bin/java", b"#!/bin/sh\n")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, relative, data):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return os.path.join(self.root, relative.split("/")[0])

    def run_tool(self, *args, base=BASE, manifest=MANIFEST):
        command = [sys.executable, SCRIPT, "--out", self.out, "--base-url", base,
                   "--manifest-url", manifest] + list(args)
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, cwd=self.root)

    def product_manifest(self):
        try:
            with open(os.path.join(self.out, MANIFEST_PATH)) as f:
                return json.load(f)
        except FileNotFoundError:
            return None

    def assert_refused(self, done, fault):
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertEqual(done.stdout, "")
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertTrue(lines[0].startswith("make_backend.py: error: "), lines[0])
        self.assertIn(fault, lines[0])

    def test_refused_input(self):
        fifo = os.path.join(self.core, "launcher.bundle", "pipe")
        os.mkfifo(fifo)
        sock_path = os.path.join(self.runtime, "sock")
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(sock_path)
        self.addCleanup(listener.close)
        device = os.path.join(self.root, "dev", "null")
        os.makedirs(os.path.dirname(device))
        os.mknod(device, stat.S_IFCHR | 0o600, os.makedev(1, 3))
        a_file = os.path.join(self.core, "launcher.bundle", "Contents", "Resources", "text.txt")
        good = ["--component", "launcher-core", "1", self.core]
        cases = [
            ("no component", [], {}, "no --component"),
            ("missing folder", ["--component", "launcher-core", "1", self.root + "/none"], {},
             self.root + "/none does not exist"),
            ("a file for a folder", ["--component", "launcher-core", "1", a_file], {},
             a_file + " is not a folder"),
            ("a FIFO", ["--component", "launcher-core", "2", self.core], {}, fifo),
            ("a socket", ["--component", "jre-x64", "2", self.runtime], {}, sock_path),
            ("a device", ["--component", "jre-x64", "2", os.path.dirname(device)], {}, device),
            ("ftp base URL", good, {"base": "ftp://127.0.0.1/"}, "--base-url"),
            ("base URL without a host", good, {"base": "https:///objects"}, "--base-url"),
            ("file manifest URL", good, {"manifest": "file:///v1/mac-os.json"}, "--manifest-url"),
            ("no --out", None, {}, "--out"),
        ]
        for name, args, urls, fault in cases:
            with self.subTest(name):
                if args is None:
                    done = subprocess.run([sys.executable, SCRIPT, "--base-url", BASE,
                                           "--manifest-url", MANIFEST] + good,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          text=True)
                else:
                    done = self.run_tool(*args, **urls)
                self.assert_refused(done, fault)
                self.assertIsNone(self.product_manifest())

    def test_a_version_name_keeps_its_content(self):
        first = self.run_tool("--component", "launcher-core", "1", self.core)
        self.assertEqual(first.returncode, 0, first.stderr)
        again = self.run_tool("--component", "launcher-core", "1", self.core)
        self.assertEqual(again.returncode, 0, again.stderr)
        # The same folder served at another address is the same content.
        moved = self.run_tool("--component", "launcher-core", "1", self.core,
                              base="https://cdn.example.invalid")
        self.assertEqual(moved.returncode, 0, moved.stderr)
        published = self.product_manifest()

        self.write("core/launcher.bundle/Contents/MacOS/launcher", b"core two\n")
        changed = self.run_tool("--component", "jre-x64", "1", self.runtime,
                                "--component", "launcher-core", "1", self.core)
        self.assert_refused(changed, "launcher-core: version 1 was published before")
        self.assertEqual(self.product_manifest(), published)

        # A new name, or the same name for another component, is a new release.
        for args in (["launcher-core", "2", self.core], ["jre-x64", "1", self.core]):
            with self.subTest(args):
                done = self.run_tool("--component", *args)
                self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_name_the_bootstrap_does_not_read_is_written_with_a_warning(self):
        done = self.run_tool("--component", "launcher-cor", "1", self.core)
        self.assertEqual(done.returncode, 0, done.stderr)
        warning = done.stderr.strip()
        self.assertTrue(warning.startswith("make_backend.py: warning: "), warning)
        for name in ("'launcher-cor'", "launcher-bootstrap", "launcher-core", "jre-x64"):
            self.assertIn(name, warning)
        self.assertEqual(list(self.product_manifest()), ["launcher-cor"])

        read = self.run_tool("--component", "launcher-core", "1", self.core,
                             "--component", "jre-x64", "1", self.runtime)
        self.assertEqual((read.returncode, read.stderr), (0, ""))

    def test_a_good_run_says_what_it_wrote(self):
        done = self.run_tool("--channel", "beta", "--component", "launcher-core", "3", self.core,
                             "--component", "jre-x64", "17", self.runtime)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        lines = done.stdout.splitlines()
        self.assertEqual(len(lines), 4, done.stdout)
        with open(os.path.join(self.out, "backend.json")) as f:
            summary = json.load(f)
        objects = os.path.join(self.out, "objects")
        stored = sum(os.path.getsize(os.path.join(objects, name)) for name in os.listdir(objects))
        reported = 0
        for line, (name, version, files) in zip(lines, [("launcher-core", "3", 2),
                                                        ("jre-x64", "17", 1)]):
            sha1 = summary["components"][name]["manifest_sha1"]
            prefix = "%s %s: %d file%s, " % (name, version, files, "" if files == 1 else "s")
            self.assertTrue(line.startswith(prefix), line)
            self.assertTrue(line.endswith(", release manifest " + sha1), line)
            reported += int(line[len(prefix):].split(" ")[0])
            with open(os.path.join(objects, sha1), "rb") as f:
                self.assertEqual(hashlib.sha1(f.read()).hexdigest(), sha1)
        self.assertEqual(reported, stored)
        for line, channel in zip(lines[2:], ("release", "beta")):
            path = os.path.join(self.out, make_backend.url_path(
                make_backend.channel_manifest_url(MANIFEST, channel)))
            self.assertEqual(line, "product manifest (channel %s): %s" % (channel, path))
            self.assertTrue(os.path.isfile(path))

        # Nothing new to store the second time.
        again = self.run_tool("--component", "launcher-core", "3", self.core)
        self.assertIn("launcher-core 3: 2 files, 0 bytes of new objects stored", again.stdout)

    def test_help_explains_every_option_and_shows_the_usage_example(self):
        done = subprocess.run([sys.executable, SCRIPT, "--help"], stdout=subprocess.PIPE,
                              text=True)
        self.assertEqual(done.returncode, 0)
        self.assertIn("make_backend.py --out DIR --base-url https://", done.stdout)
        for option in ("--out", "--base-url", "--manifest-url", "--channel", "--lzma-cache",
                       "--component"):
            with self.subTest(option):
                # The option's line, then its text on the same or the next line.
                found = re.search(r"^  %s( [A-Z]+)*(  +\S|\n {20,}\S)" % option, done.stdout,
                                  re.MULTILINE)
                self.assertIsNotNone(found, done.stdout)

    def test_backend_publishes_what_it_is_given(self):
        self.assertEqual(self.run_tool("--component", "launcher-core", "1", self.core).returncode,
                         0)
        backend = make_backend.Backend(self.out, BASE, MANIFEST)
        other = backend.store_manifest({"files": {}})
        backend.publish({"launcher-core": ("1", other)})
        self.assertEqual(self.product_manifest()["launcher-core"][0]["manifest"]["sha1"],
                         other["sha1"])


if __name__ == "__main__":
    unittest.main()
