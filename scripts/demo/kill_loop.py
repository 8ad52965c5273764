#!/usr/bin/env python3
"""Updaters killed at random points of their work.

A seeded loop of update attempts on the demonstration's install (a demo build
from scripts/demo/build.sh, served by nginx as in demo.py). The attempts cycle
through three kinds: a fresh install (the component folders removed), a
version change (a new launcher core and a new runtime published) and a
self-update (a new bundle published). Each attempt's updater is killed with
SIGKILL a seeded random time after the start of a phase of its work
(manifest, download or apply; the delays are spread over that phase's length
as measured in an unhindered run of the same kind), and the phase it was
really in is read from its console output, whose last status line it wrote
before it died. Then:

  - every ".version" left behind must name a release its folder equals, and
    the bundle must be the old or the new one, whole;
  - a normal start must run the core once, every instance exiting with 0;
    then every component folder must equal its published release (content,
    permission bits, links), every ".version" must name it, and the bundle's
    folder must hold nothing but the bundle and its lock file.

After a failed attempt the install is restored (bundle reinstalled, component
folders installed again) so that the next attempt starts from a whole one.

  kill_loop.py BUILD_OUT [--folder FOLDER] [--iterations N] [--seed S]

prints one line per attempt, the kills per phase and the failures, and exits
with 0 only when no attempt failed. FOLDER (default: a new temporary folder)
is kept when an attempt failed, with the console output and logs of every
start in FOLDER/demo/logs. The whole-product tests run a short loop through
`KillLoop`.
"""

import argparse
import collections
import os
import random
import re
import shutil
import signal
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo import BOOTSTRAP, CORE, RUNTIME, Demo, differences, listing  # noqa: E402

KINDS = ("fresh install", "version change", "self-update")
TARGET_PHASES = ("manifest", "download", "apply")
START_TIMEOUT = 25

# The updater's console output: the line its platform layer writes first
# (it is given "--nativeExecutable"), the title of each component's update
# and the status texts of the update run.
UPDATER_STARTED = "Found executable path: "
TITLE = re.compile(r"^Updating (.+)\.\.\.$")
PHASE_OF_LINE = {
    "Downloading manifest...": "manifest",
    "Inspecting current version and preparing for update...": "manifest",
    "Downloading update files...": "download",
    "Updating...": "apply",
    "OK": "cleanup",
    "Cleaning up...": "cleanup",
}
OPENING_LINE = {"manifest": "Downloading manifest...",
                "download": "Downloading update files...",
                "apply": "Updating..."}


def phase_marks(lines):
    """The phases an updater went through, from its console lines ((time,
    text) pairs): (phase, component, time it began), in order."""
    marks = []
    component = None
    for at, text in lines:
        title = TITLE.match(text)
        if title:
            component = title.group(1)
        elif text in PHASE_OF_LINE:
            phase = PHASE_OF_LINE[text]
            if not marks or marks[-1][:2] != (phase, component):
                marks.append((phase, component, at))
    return marks


def phase_at_death(lines):
    """(phase, component) that the updater's last console lines name."""
    marks = phase_marks(lines)
    if marks:
        return marks[-1][:2]
    if any(text.startswith(UPDATER_STARTED) for _, text in lines):
        return "decision", None
    return "before the updater", None


def phase_lengths(lines):
    """The targets an unhindered run offers: (phase, component, occurrence
    of the phase's opening line, seconds until the next phase began)."""
    marks = phase_marks(lines)
    seen = collections.Counter()
    targets = []
    for (phase, component, began), following in zip(marks, marks[1:]):
        if phase in OPENING_LINE:
            targets.append((phase, component, seen[phase], following[2] - began))
            seen[phase] += 1
    return targets


class Killer:
    """Sends SIGKILL to the bundle's updater `delay` seconds after the
    `occurrence`-th (from 0) line `line` of the start's output. The updater
    is found as soon as it writes its first line, before it can change the
    bundle it runs from, and held through a pidfd: it is its process that is
    killed even when its executable is replaced or moved."""

    def __init__(self, demo, line, occurrence, delay):
        self.demo = demo
        self.line = line
        self.occurrence = occurrence
        self.delay = delay
        self.lines = []
        self.seen = 0
        self.armed_at = None
        self.sent = False
        self.started = threading.Event()
        self.armed = threading.Event()
        self.finished = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def on_line(self, raw):
        text = raw.strip()
        self.lines.append((time.monotonic(), text))
        if text.startswith(UPDATER_STARTED):
            self.started.set()
        if text == self.line:
            if self.seen == self.occurrence:
                self.armed_at = time.monotonic()
                self.armed.set()
            self.seen += 1

    def wait_for(self, event):
        while not event.wait(0.005):
            if self.finished.is_set():
                return False
        return True

    def updater_handles(self):
        deadline = time.monotonic() + 2
        while not self.finished.is_set() and time.monotonic() < deadline:
            handles = []
            for pid in self.demo.updater_pids():
                try:
                    handles.append(os.pidfd_open(pid))
                except ProcessLookupError:
                    pass
            if handles:
                return handles
            time.sleep(0.001)
        return []

    def run(self):
        if not self.wait_for(self.started):
            return
        handles = self.updater_handles()
        try:
            if handles and self.wait_for(self.armed):
                time.sleep(max(0.0, self.armed_at + self.delay - time.monotonic()))
                for handle in handles:
                    try:
                        signal.pidfd_send_signal(handle, signal.SIGKILL)
                        self.sent = True
                    except ProcessLookupError:
                        pass
        finally:
            for handle in handles:
                os.close(handle)


class Attempt:
    """One iteration: what was aimed at, where the kill landed, what
    differed."""

    def __init__(self, seed, iteration, kind, target, delay):
        self.seed = seed
        self.iteration = iteration
        self.kind = kind
        self.target = target
        self.delay = delay
        self.killed = False
        self.phase = None
        self.component = None
        self.problems = []

    def where(self):
        if not self.killed:
            return "not killed: the updater ended before the kill (aimed at %s of %s)" % self.target
        return "killed in the %s phase%s, %.1f ms after the start of %s of %s" % (
            self.phase, " of " + self.component if self.component else "", self.delay * 1000,
            self.target[0], self.target[1])

    def text(self):
        return "seed %d, iteration %d, %s, %s: %s" % (self.seed, self.iteration, self.kind,
                                                      self.where(), "; ".join(self.problems))


class LoopAborted(Exception):
    pass


class KillLoop:
    def __init__(self, build_out, folder, seed, log=None):
        self.seed = seed
        self.random = random.Random(seed)
        self.folder = os.path.abspath(folder)
        self.demo = Demo(build_out, os.path.join(self.folder, "demo"), echo=False)
        self.log = log or (lambda text: None)
        config = self.demo.config
        self.bootstraps = config["bootstrap_versions"][:2]
        self.cores = config["core_versions"][:2]
        self.runtimes = [(config["runtime_version"], self.demo.runtime_release()),
                         self.make_runtime_variant(config["runtime_version"] + ".1")]
        self.bootstrap, self.core, self.runtime = 0, 0, 0
        self.lengths = {}
        self.turns = {kind: self.random.randrange(len(TARGET_PHASES)) for kind in KINDS}
        self.starts = 0
        self.attempts = []

    # --- the releases ------------------------------------------------------

    def make_runtime_variant(self, version):
        """A runtime release that differs from the build's in one file's
        content, one file's executable flag, one file moved and the link to
        it."""
        folder = os.path.join(self.folder, "runtime-" + version)
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(self.demo.runtime_release(), folder, symlinks=True)
        home = os.path.join(folder, "jre.bundle", "Contents", "Home")
        with open(os.path.join(home, "release"), "w") as f:
            f.write('JAVA_VERSION="%s"\n' % version)
        os.chmod(os.path.join(home, "release"), 0o755)
        os.rename(os.path.join(home, "lib", "libjli.dylib"),
                  os.path.join(home, "lib", "libjli.1.dylib"))
        link = os.path.join(folder, "jre.bundle", "Contents", "MacOS", "libjli.dylib")
        os.remove(link)
        os.symlink("../Home/lib/libjli.1.dylib", link)
        return version, folder

    def publish(self):
        version, folder = self.runtimes[self.runtime]
        self.demo.publish(self.cores[self.core], bootstrap=self.bootstraps[self.bootstrap],
                          runtime_folder=folder, runtime_version=version)

    def release_folders(self, component):
        """Each version a component folder may record, with its release."""
        if component == CORE:
            return {core: self.demo.core_release(core) for core in self.cores}
        return dict(self.runtimes)

    def change_for(self, kind):
        """Changes the install or the backend as `kind` asks."""
        if kind == "fresh install":
            shutil.rmtree(self.demo.launcher_dir, ignore_errors=True)
            shutil.rmtree(os.path.dirname(self.demo.runtime_dir), ignore_errors=True)
        elif kind == "version change":
            self.core, self.runtime = 1 - self.core, 1 - self.runtime
        else:
            self.bootstrap = 1 - self.bootstrap
        self.publish()

    # --- starts ------------------------------------------------------------

    def start(self, name, on_line=None):
        """A start of the bundle, its output and logs kept; None when its
        executable could not be started at all."""
        self.starts += 1
        step = "%03d-%s" % (self.starts, name)
        try:
            start = self.demo.start(on_line=on_line, timeout=START_TIMEOUT)
        except OSError as error:
            self.demo.save_logs(step, _NoStart(str(error)))
            return None, "the bundle's executable could not be started (%s)" % error
        self.demo.save_logs(step, start)
        return start, None

    def finished_problems(self):
        """A normal start, then everything as published."""
        start, failure = self.start("next")
        if failure:
            return ["next start: " + failure]
        problems = self.demo.ran_core_problems(start, self.cores[self.core], instances=(1, 2),
                                               bootstrap=self.bootstraps[self.bootstrap])
        for component in (BOOTSTRAP, CORE, RUNTIME):
            problems += self.demo.installed_problems(component, modes=True)
        problems += ["left beside the bundle: " + name
                     for name in self.demo.leftovers_beside_bundle()]
        return ["after the next start: " + p for p in problems]

    def after_kill_problems(self, bundles):
        """A ".version" only for a folder that is that release; the bundle
        one of `bundles`, whole."""
        problems = []
        for component in (CORE, RUNTIME):
            recorded = self.demo.version_file(self.demo.component_folder(component))
            if recorded is None:
                continue
            release = self.release_folders(component).get(recorded)
            if release is None:
                problems.append("%s: .version names an unknown version %r" % (component,
                                                                               recorded))
                continue
            problems += ["%s, though its .version says %s" % (p, recorded)
                         for p in self.demo.release_problems(component, release, modes=True)]
        found = listing(self.demo.bundle, modes=True)
        wanted = {version: listing(self.demo.bundle_release(version), modes=True)
                  for version in bundles}
        if found not in wanted.values():
            problems += ["the bundle is not version %s whole: %s" % (
                version, ", ".join(differences(release, found)))
                for version, release in wanted.items()]
        return ["after the kill: " + p for p in problems]

    # --- the loop ----------------------------------------------------------

    def measure(self):
        """An unhindered run of each kind, in the loop's order, gives the
        phase lengths the kills are spread over."""
        self.demo.prepare(self.bootstraps[self.bootstrap])
        self.publish()
        self.demo.start_backend()
        for kind in KINDS:
            self.change_for(kind)
            lines = []
            start, failure = self.start("measure", lambda raw: lines.append(
                (time.monotonic(), raw.strip())))
            problems = [failure] if failure else self.finished_problems()
            if problems:
                raise LoopAborted("the unhindered %s did not succeed: %s" % (kind,
                                                                             "; ".join(problems)))
            self.lengths[kind] = phase_lengths(lines)

    def plan(self, kind):
        """(phase, component, occurrence, delay): the next phase of the
        updater's run in turn (so that every few attempts of a kind cover
        each, from a seeded first one), a component's at random, and a
        random point within its measured length."""
        targets = self.lengths[kind]
        phases = sorted({t[0] for t in targets}, key=TARGET_PHASES.index)
        turn = self.turns[kind]
        self.turns[kind] += 1
        phase = phases[turn % len(phases)]
        _, component, occurrence, length = self.random.choice(
            [t for t in targets if t[0] == phase])
        return phase, component, occurrence, self.random.random() * length

    def attempt(self, iteration):
        kind = KINDS[iteration % len(KINDS)]
        old_bundle = self.bootstraps[self.bootstrap]
        self.change_for(kind)
        phase, component, occurrence, delay = self.plan(kind)
        attempt = Attempt(self.seed, iteration, kind, (phase, component), delay)
        killer = Killer(self.demo, OPENING_LINE[phase], occurrence, delay)
        killer.thread.start()
        try:
            start, failure = self.start("killed", killer.on_line)
        finally:
            killer.finished.set()
            killer.thread.join()
        if failure:
            attempt.problems.append("killed start: " + failure)
        elif start.timed_out:
            attempt.problems.append("killed start: did not end in time")
        elif start.codes == [1] and not killer.sent:
            attempt.problems.append("killed start: the updater failed before the kill")
        elif start.codes == [1]:
            attempt.killed = True
            attempt.phase, attempt.component = phase_at_death(killer.lines)
        elif start.codes and start.codes[0] != 0:
            attempt.problems.append("killed start: exit codes %s" % start.codes)
        attempt.problems += self.after_kill_problems({old_bundle, self.bootstraps[self.bootstrap]})
        attempt.problems += self.finished_problems()
        return attempt

    def restore(self):
        """A whole install of what is published, after a failed attempt."""
        parent = os.path.dirname(self.demo.bundle)
        for name in self.demo.leftovers_beside_bundle():
            path = os.path.join(parent, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
        self.demo.install_bundle(self.bootstraps[self.bootstrap])
        shutil.rmtree(self.demo.launcher_dir, ignore_errors=True)
        shutil.rmtree(os.path.dirname(self.demo.runtime_dir), ignore_errors=True)
        problems = self.finished_problems()
        if problems:
            raise LoopAborted("the install could not be restored: " + "; ".join(problems))

    def run(self, iterations, budget=None):
        """Runs the loop; the attempts are in `attempts`. With a `budget` in
        seconds no attempt begins once it is spent, though every kind is
        tried once. Raises LoopAborted when it cannot go on (the failed
        attempts before are kept)."""
        began = time.monotonic()
        try:
            self.measure()
            for iteration in range(iterations):
                if (budget is not None and iteration >= len(KINDS)
                        and time.monotonic() - began > budget):
                    self.log("budget of %d s spent" % budget)
                    break
                attempt = self.attempt(iteration)
                self.attempts.append(attempt)
                self.log("%3d %-14s %s%s" % (iteration, attempt.kind, attempt.where(),
                                             ": FAILED" if attempt.problems else ""))
                if attempt.problems:
                    self.restore()
        finally:
            self.demo.stop_backend()

    def failures(self):
        return [a for a in self.attempts if a.problems]

    def summary(self):
        """The kills per phase (all kinds and per kind) and the failures."""
        def counts(attempts):
            kills = collections.Counter(a.phase for a in attempts if a.killed)
            phases = list(TARGET_PHASES) + sorted(set(kills) - set(TARGET_PHASES))
            missed = sum(1 for a in attempts if not a.killed)
            return ", ".join("%s %d" % (p, kills[p]) for p in phases) + "; not killed %d" % missed
        lines = ["kill loop: seed %d, %d iterations" % (self.seed, len(self.attempts)),
                 "  kills per phase: " + counts(self.attempts)]
        for kind in KINDS:
            mine = [a for a in self.attempts if a.kind == kind]
            failed = sum(1 for a in mine if a.problems)
            lines.append("  %s: %s; failed %d of %d" % (kind, counts(mine), failed, len(mine)))
        failures = self.failures()
        lines.append("failures: %d" % len(failures))
        lines += ["  " + a.text() for a in failures]
        return "\n".join(lines)


class _NoStart:
    """What save_logs keeps of a start whose executable did not start."""

    def __init__(self, output):
        self.output = output + "\n"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_out", help="a demo build folder (scripts/demo/build.sh)")
    parser.add_argument("--folder", help="the loop's folder (default: a new temporary one)")
    parser.add_argument("--iterations", type=int, default=60)
    parser.add_argument("--seed", type=int, help="default: a random one")
    args = parser.parse_args(argv)
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
    folder = args.folder or tempfile.mkdtemp(prefix="brenik-kill-loop-")
    # A terminated run still stops its server (the finally clauses).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    loop = KillLoop(args.build_out, folder, seed, log=print)
    print("== kill loop in %s, seed %d" % (folder, seed))
    try:
        loop.run(args.iterations)
    except LoopAborted as error:
        print("== stopped: %s" % error)
        print(loop.summary())
        print("== kept %s" % folder)
        return 1
    print(loop.summary())
    if loop.failures():
        print("== kept %s" % folder)
        return 1
    shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
