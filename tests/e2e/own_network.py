#!/usr/bin/env python3
"""Runs a command in a network namespace of its own: loopback, and one pair of
linked interfaces that carries an address.

The demonstration's programs reach their backend on a port fixed when they
are built, so a whole-product case cannot move to another port when that one
is taken on the machine: by a server another run left behind, another build's
tests, or a connection the kernel happened to give that number. In a
namespace of its own the case has every port to itself, and whatever it
leaves running holds no port for anyone else. The programs, as on a user's
machine, take a machine with nothing but loopback up to be offline; the
linked pair (a documentation address, reaching nowhere) is what they see as
a network.

  own_network.py COMMAND [ARGUMENT ...]

Making a namespace takes CAP_SYS_ADMIN (the tests run as root), and the pair
iproute2's ip and the kernel's veth interfaces. Where any of it is refused,
the command runs on the machine's network and one line on standard error
says why; the exit status is always the command's.
"""

import ctypes
import os
import subprocess
import sys

CLONE_NEWNET = 0x40000000

# The commands that make the namespace's interfaces, in order.
INTERFACES = [
    ["link", "set", "lo", "up"],
    ["link", "add", "brenik0", "type", "veth", "peer", "name", "brenik1"],
    ["addr", "add", "192.0.2.1/24", "dev", "brenik0"],
    ["link", "set", "brenik0", "up"],
    ["link", "set", "brenik1", "up"],
]


class NoOwnNetwork(Exception):
    pass


def call_libc(name, *arguments):
    libc = ctypes.CDLL(None, use_errno=True)
    if getattr(libc, name)(*arguments) != 0:
        error = ctypes.get_errno()
        raise NoOwnNetwork("%s: %s" % (name, os.strerror(error)))


def make_interfaces():
    for arguments in INTERFACES:
        try:
            done = subprocess.run(["ip"] + arguments, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True)
        except FileNotFoundError:
            raise NoOwnNetwork("ip is not installed (scripts/install-deps.sh)")
        if done.returncode != 0:
            raise NoOwnNetwork("ip %s: %s" % (" ".join(arguments),
                                              done.stderr.strip() or done.returncode))


def enter_own_network():
    """Moves this process into a new network namespace with its interfaces
    made; on a failure it is back in the one it started in, and
    NoOwnNetwork says why."""
    machine = os.open("/proc/self/ns/net", os.O_RDONLY)
    try:
        call_libc("unshare", CLONE_NEWNET)
        try:
            make_interfaces()
        except NoOwnNetwork:
            call_libc("setns", machine, CLONE_NEWNET)
            raise
    finally:
        os.close(machine)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: own_network.py COMMAND [ARGUMENT ...]\n")
        return 2
    try:
        enter_own_network()
    except NoOwnNetwork as why:
        sys.stderr.write("own_network.py: no network of its own (%s); running on the "
                         "machine's network\n" % why)
    sys.stderr.flush()
    os.execvp(argv[1], argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
