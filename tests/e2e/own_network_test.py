#!/usr/bin/env python3
"""own_network.py, which every whole-product case runs under: a port taken on
the machine is free inside, 127.0.0.1 answers there, and where no namespace
may be made the command still runs, with one line saying so."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

OWN_NETWORK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "own_network.py")

# Listens on the port it is given and connects to itself, what nginx and the
# programs of a whole-product case do on their fixed port; then names the
# interfaces besides loopback that are up, which the programs need to see to
# take the machine to be online.
SERVE_AND_CONNECT = """
import os, socket, sys
server = socket.socket()
server.bind(("127.0.0.1", int(sys.argv[1])))
server.listen()
client = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
server.accept()[0].sendall(b"answered")
print(client.recv(16).decode())
for name in sorted(os.listdir("/sys/class/net")):
    with open(os.path.join("/sys/class/net", name, "operstate")) as state:
        if name != "lo" and state.read().strip() == "up":
            print(name)
"""


def run(command, **kwargs):
    return subprocess.run([sys.executable, OWN_NETWORK] + command, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=60, **kwargs)


class OwnNetworkTest(unittest.TestCase):
    def test_a_port_taken_on_the_machine_is_free_inside(self):
        if os.geteuid() != 0:
            self.skipTest("a network namespace takes root")
        holder = socket.socket()
        self.addCleanup(holder.close)
        holder.bind(("127.0.0.1", 0))
        holder.listen()
        port = holder.getsockname()[1]

        done = run([sys.executable, "-c", SERVE_AND_CONNECT, str(port)])

        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual(lines[0], "answered", done.stdout)
        self.assertGreater(len(lines), 1, "no interface but loopback is up: " + done.stdout)
        self.assertEqual(done.stderr, "")

    def test_without_a_namespace_the_command_runs_on_the_machines_network(self):
        system_python = "/usr/bin/python3"
        if os.geteuid() != 0 or shutil.which("setpriv") is None or not os.path.exists(
                system_python):
            self.skipTest("dropping to another user takes root, setpriv and the system's python")
        # A user who may not make a namespace, running a copy it can read.
        folder = tempfile.mkdtemp(prefix="brenik-own-network-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        os.chmod(folder, 0o755)
        script = shutil.copy(OWN_NETWORK, folder)
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

        done = subprocess.run(nobody + [system_python, script, "/bin/sh", "-c", "exit 7"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=60, cwd=folder)

        self.assertEqual(done.returncode, 7, done.stderr)
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertTrue(lines[0].startswith("own_network.py: no network of its own ("),
                        lines[0])

    def test_without_a_command_it_says_how_it_is_used(self):
        done = run([])
        self.assertEqual(done.returncode, 2)
        self.assertIn("usage: own_network.py COMMAND", done.stderr)


if __name__ == "__main__":
    unittest.main()
