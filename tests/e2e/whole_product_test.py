#!/usr/bin/env python3
"""The whole product: the demonstration's bundle (bootstrap and updater built
for a local backend) started as a user starts it, against nginx serving a
backend written by tools/make_backend.py, each case in a temporary folder of
its own, through the demonstration's own pieces (scripts/demo/demo.py).

  BRENIK_E2E_BUILD=<demo build folder> python3 whole_product_test.py [Case.test ...]

The demo build folder is one laid out by scripts/demo/lay_out.sh (the target
brenik_demo of the test build, or scripts/demo/build.sh); its port is fixed
when it is built, so the cases run one at a time.
"""

import fcntl
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "scripts", "demo"))
import demo as demo_module  # noqa: E402
from demo import (BOOTSTRAP, CORE, EXECUTABLE, RUNTIME, Demo, children_named,  # noqa: E402
                  exit_code, listing, set_subreaper)

BOX_TITLE = "Verdane Launcher"
CORE_UPDATE_FAILED = "Unable to update the Verdane Native Launcher."
RUNTIME_UPDATE_FAILED = "Unable to update the Verdane Runtime Environment."
CORE_FILE = "launcher.bundle/Contents/MacOS/launcher"
RUNTIME_FILE = "jre.bundle/Contents/Home/lib/modules"
START_TIMEOUT = 25
# Held by every update run; the file stays.
WORK_FOLDER_LOCK = ".update.lock"
UPDATER_NAME = "nativeUpdater"
SELF_UPDATE_TITLE = "Updating launcher bootstrap..."
WAITING_STATUS = "Waiting for another update to finish..."


class WholeProductTest(unittest.TestCase):
    def setUp(self):
        build = os.environ.get("BRENIK_E2E_BUILD")
        if not build:
            self.fail("BRENIK_E2E_BUILD must name the demo build folder")
        self.folder = tempfile.mkdtemp(prefix="brenik-e2e-")
        self.demo = Demo(build, os.path.join(self.folder, "demo"), echo=False)
        self.cores = self.demo.config["core_versions"]
        self.versions = self.demo.config["bootstrap_versions"]
        self.demo.prepare()
        self.problems_before = self.reported_problems()
        self.addCleanup(self.cleanUp)

    def reported_problems(self):
        result = self._outcome.result
        return len(result.failures) + len(result.errors)

    def cleanUp(self):
        self.demo.stop_backend()
        # A failed case keeps its folder for a look.
        if self.reported_problems() > self.problems_before:
            print("kept the demo folder of the failed case: %s" % self.folder)
        else:
            shutil.rmtree(self.folder, ignore_errors=True)

    # --- helpers ---------------------------------------------------------

    def start(self, args=(), on_line=None):
        start = self.demo.start(args, on_line=on_line, timeout=START_TIMEOUT)
        self.demo.save_logs("start-%d" % len(os.listdir(self.demo.logs)), start)
        self.assertFalse(start.timed_out, start.output)
        return start

    def assertNoProblems(self, problems, start=None):
        self.assertEqual(problems, [], start.output if start else "")

    def first_start(self):
        """Publishes the first core and installs it with the runtime."""
        self.demo.publish(self.cores[0])
        self.demo.start_backend()
        start = self.start()
        self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[0], instances=2), start)
        return start

    def assertInstalled(self, *components):
        for component in components:
            self.assertNoProblems(self.demo.installed_problems(component))

    def run_launcher_calls(self):
        return [c for c in self.demo.recorded_calls() if c[0] == "RunLauncher"]

    def outside_component_folders(self):
        """Everything in the demo folder that an update may not touch: all
        but the component folders, the bootstrap's temporary folder (staging)
        and the files the run itself writes (logs, the core's record, the
        update lock)."""
        skip = (self.demo.launcher_dir, self.demo.runtime_dir, self.demo.tmp, self.demo.logs,
                self.demo.nginx_state, self.demo.record,
                os.path.join(self.demo.game_dir, "launcher_log.txt"),
                os.path.join(self.demo.game_dir, "updater_log.txt"),
                os.path.join(self.demo.game_dir, WORK_FOLDER_LOCK))
        def skipped(full):
            # Inside a skipped path, or a folder above one (made by the start).
            return any(full == s or full.startswith(s + os.sep) or s.startswith(full + os.sep)
                       for s in skip)
        found = listing(self.demo.folder)
        return {p: e for p, e in found.items() if not skipped(os.path.join(self.demo.folder, p))}

    # --- the demonstration's three steps ---------------------------------

    def test_first_start_second_start_and_a_new_core(self):
        start = self.first_start()
        self.assertInstalled(CORE, RUNTIME)
        self.assertEqual(self.demo.version_file(self.demo.launcher_dir), self.cores[0])
        self.assertEqual(self.demo.version_file(self.demo.runtime_dir),
                         self.demo.config["runtime_version"])
        # The relaunched instance's log: everything current.
        log = self.demo.log_text()
        self.assertTrue(log.startswith("[Info: "), log[:200])
        self.assertIn("Running launcher bootstrap (version %s)" % self.versions[0], log)
        for component in (BOOTSTRAP, CORE, RUNTIME):
            self.assertIn("Version of %s is current, no action is necessary." % component, log)
        self.assertNotIn("We need to update", log)
        updater_log = self.demo.log_text("updater_log.txt")
        self.assertIn("We should change %s from unknown to %s" % (CORE, self.cores[0]), updater_log)
        # What the core was handed.
        calls = self.run_launcher_calls()
        self.assertEqual(len(calls), 1)
        self.assertEqual(calls[0][1], self.demo.game_dir)
        self.assertEqual(calls[0][2], os.path.join(self.demo.runtime_dir,
                                                   "jre.bundle/Contents/Home/bin/java"))
        versions = [c for c in self.demo.recorded_calls() if c[0] == "SetBootstrapVersionInfo"]
        self.assertEqual(versions[-1][1], self.versions[0])

        before = len(self.demo.access_log())
        start = self.start()
        self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[0], instances=1), start)
        self.assertEqual(self.demo.fetched_objects(before), set())
        self.assertEqual(len(self.run_launcher_calls()), 2)

        old = self.demo.published[CORE]
        runtime = listing(self.demo.runtime_dir)
        self.demo.publish(self.cores[1])
        before = len(self.demo.access_log())
        start = self.start()
        self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[1], instances=2), start)
        self.assertInstalled(CORE)
        self.assertEqual(listing(self.demo.runtime_dir), runtime)
        self.assertNoProblems(self.demo.only_changed_files_fetched(before, CORE, old))
        self.assertNotEqual(self.demo.fetched_objects(before), set())

    def test_a_channel_reads_the_manifest_at_its_derived_url(self):
        os.makedirs(self.demo.game_dir, exist_ok=True)
        with open(os.path.join(self.demo.game_dir, "launcher_settings.json"), "w") as f:
            json.dump({"channel": "beta"}, f)
        self.demo.publish(self.cores[0], channels=["beta"])
        # Only the channel's manifest is there to be found.
        release_path = demo_module.make_backend.url_path(self.demo.config["manifest_url"])
        os.remove(os.path.join(self.demo.www, release_path))
        self.demo.start_backend()
        start = self.start()
        self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[0], instances=2), start)
        self.assertInstalled(CORE, RUNTIME)
        derived = demo_module.make_backend.channel_manifest_url(self.demo.config["manifest_url"],
                                                                "beta")
        self.assertIn(derived + "\n", start.output)
        self.assertNotIn(("404", "/" + release_path), self.demo.access_log())

    # --- self-update, repair, a damaged core -----------------------------

    def test_self_update_replaces_the_bundle(self):
        self.first_start()
        self.demo.publish(self.cores[0], bootstrap=self.versions[1])
        start = self.start()
        self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[0], instances=2,
                                                          bootstrap=self.versions[1]), start)
        self.assertInstalled(BOOTSTRAP, CORE, RUNTIME)
        log = self.demo.log_text()
        self.assertIn("Running launcher bootstrap (version %s)" % self.versions[1], log)
        self.assertIn("Version of %s is current, no action is necessary." % BOOTSTRAP, log)
        self.assertNotIn("We need to update", log)

    def test_repair_makes_the_bundle_whole_and_runs_the_core_once(self):
        self.first_start()
        os.remove(os.path.join(self.demo.bundle, "Contents/Resources/About.txt"))
        with open(os.path.join(self.demo.bundle, "Contents/Info.plist"), "a") as f:
            f.write("<!-- changed -->\n")
        calls_before = len(self.run_launcher_calls())
        start = self.start(["--repair"])
        self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[0], instances=2), start)
        self.assertInstalled(BOOTSTRAP)
        self.assertEqual(len(self.run_launcher_calls()), calls_before + 1)
        self.assertNotIn("--repair", self.run_launcher_calls()[-1])
        self.assertNotIn("We need to update", self.demo.log_text())

    def test_damaged_core_fails_then_is_installed_again(self):
        self.first_start()
        os.remove(os.path.join(self.demo.launcher_dir, CORE_FILE))
        start = self.start()
        self.assertEqual(start.codes, [1], start.output)
        self.assertIn(BOX_TITLE + "\nCouldn't load launcher core from ", start.output)
        self.assertIsNone(self.demo.version_file(self.demo.launcher_dir))
        self.assertIsNone(self.demo.version_file(self.demo.runtime_dir))

        start = self.start()
        self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[0], instances=2), start)
        self.assertInstalled(CORE, RUNTIME)

    # --- an update that cannot take -------------------------------------

    def assertHandedOverOnce(self, start, component, wanted, installed):
        """The start handed `component` over once, its relaunched instance
        found it due again, said so and ran the installed core."""
        self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[0], instances=2), start)
        log = self.demo.log_text()
        line = ("The updater ran for %s %s but the installed version is still %s, so the update "
                "is not handed over again." % (component, wanted, installed))
        self.assertEqual(log.count(line), 1, log)
        self.assertNotIn("We need to update", log)

    def test_a_bootstrap_version_the_bundle_does_not_hold_is_handed_over_once(self):
        self.first_start()
        wanted = self.versions[0] + ".0"
        self.demo.publish(self.cores[0], version_names={BOOTSTRAP: wanted})
        start = self.start()
        self.assertHandedOverOnce(start, BOOTSTRAP, wanted, self.versions[0])
        self.assertInstalled(BOOTSTRAP, CORE, RUNTIME)

    def test_a_version_longer_than_its_version_file_holds_is_handed_over_once(self):
        wanted = self.cores[0] + "-" + "x" * 150
        self.demo.publish(self.cores[0], version_names={CORE: wanted})
        self.demo.start_backend()
        start = self.start()
        self.assertHandedOverOnce(start, CORE, wanted, wanted[:128])
        self.assertInstalled(CORE, RUNTIME)

    # --- crash safety ----------------------------------------------------

    def kill_updater_at(self, status_line, limit_rate=None):
        """A first start whose updater is killed with SIGKILL once it first
        prints `status_line`."""
        self.demo.start_backend(limit_rate)
        killed = []

        def on_line(line):
            if line.strip() == status_line and not killed:
                for pid in self.demo.updater_pids():
                    os.kill(pid, signal.SIGKILL)
                    killed.append(pid)

        start = self.start(on_line=on_line)
        self.assertTrue(killed, start.output)
        self.assertEqual(start.codes, [1], start.output)
        self.assertIn("Updater failed for some reason... exiting with error.", self.demo.log_text())
        return start

    def finish_after_crash(self):
        self.demo.stop_backend()
        self.demo.start_backend()
        start = self.start()
        self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[0], instances=2), start)
        self.assertInstalled(CORE, RUNTIME)

    def test_updater_killed_while_downloading(self):
        self.demo.publish(self.cores[0])
        # Slow enough that the core's files are still arriving at the kill.
        self.kill_updater_at("Downloading update files...", limit_rate="4k")
        self.assertIsNone(self.demo.version_file(self.demo.launcher_dir))
        self.assertNotEqual(self.demo.installed_problems(CORE), [])
        self.finish_after_crash()

    def start_killing_the_updater_once(self, folder, is_temporary, record=lambda pid: pid):
        """Starts the bundle and kills its updater with SIGKILL as soon as
        `folder` holds an entry `is_temporary` accepts; (the start, what
        `record` made of each killed updater's pid: empty when none was)."""
        killed = []
        stop = threading.Event()

        def kill_when_the_temporary_shows():
            while not stop.is_set() and not killed:
                try:
                    temporaries = [n for n in os.listdir(folder) if is_temporary(n)]
                except OSError:
                    temporaries = []
                if temporaries:
                    for pid in self.demo.updater_pids():
                        os.kill(pid, signal.SIGKILL)
                        killed.append(record(pid))
                time.sleep(0.0005)

        watcher = threading.Thread(target=kill_when_the_temporary_shows)
        watcher.start()
        try:
            start = self.start()
        finally:
            stop.set()
            watcher.join()
        return start, killed

    def test_updater_killed_while_applying(self):
        # A large LZMA-compressed file of the runtime, above what is decoded
        # ahead in memory: it is decoded piece by piece into a temporary file
        # beside its place, so a kill while that is only partly there lands
        # in the apply phase, and the file itself is never partly there.
        runtime = os.path.join(self.folder, "big-runtime")
        shutil.copytree(self.demo.runtime_release(), runtime, symlinks=True)
        big = "jre.bundle/Contents/Home/lib/big.jar"
        content = b"".join(b"class %08d of the big runtime\n" % i for i in range(700000))
        with open(os.path.join(runtime, big), "wb") as f:
            f.write(content)
        self.demo.publish(self.cores[0], runtime_folder=runtime)
        self.demo.start_backend()
        target = os.path.join(self.demo.runtime_dir, big)
        folder, name = os.path.split(target)

        def partly_there(_pid):
            try:
                return os.path.getsize(target) < len(content)
            except OSError:
                return False

        start, killed = self.start_killing_the_updater_once(
            folder, lambda entry: entry.startswith(name + ".tmp"), partly_there)
        self.assertTrue(killed, start.output)
        self.assertNotIn(True, killed, "the file was there before it was whole")
        self.assertEqual(start.codes, [1], start.output)
        self.assertEqual(self.demo.version_file(self.demo.launcher_dir), self.cores[0])
        self.assertIsNone(self.demo.version_file(self.demo.runtime_dir))
        self.finish_after_crash()

    # --- one whole bundle at every instant, one update at a time ----------

    def updater_pids_anywhere(self):
        """The updaters of this demo folder, wherever their bundle lies now
        (a self-update moves the running one's program aside)."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/comm" % entry) as f:
                    name = f.read().strip()
                program = os.readlink("/proc/%s/exe" % entry)
            except OSError:
                continue
            if name == UPDATER_NAME and program.startswith(self.demo.folder + os.sep):
                pids.append(int(entry))
        return pids

    def kill_updaters_anywhere(self, killed):
        """SIGKILLs every updater of this demo folder, noting each pid in
        `killed`."""
        for pid in self.updater_pids_anywhere():
            os.kill(pid, signal.SIGKILL)
            killed.append(pid)

    def kill_after_line(self, wanted, delay, killed):
        """A start's on_line that kills every updater (kill_updaters_anywhere)
        `delay` seconds after the first line `wanted`, unless one was killed
        already."""
        def on_line(line):
            if line.strip() == wanted and not killed:
                threading.Timer(delay, self.kill_updaters_anywhere, (killed,)).start()
        return on_line

    def beside_the_bundle(self):
        """What the bundle's parent folder holds besides the bundle and its
        lock file."""
        parent, name = os.path.split(self.demo.bundle)
        return sorted(set(os.listdir(parent)) - {name, "." + name + ".lock"})

    def start_together(self, count, second_after=None):
        """Starts the bundle `count` times at once (or, with `second_after`,
        the later ones once the first's output holds that line) and waits
        for every instance, the relaunched ones included; (exit codes,
        output)."""
        set_subreaper(True)
        try:
            def launch():
                return subprocess.Popen([self.demo.executable()], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, env=self.demo.environment(),
                                        cwd=self.demo.folder)

            procs = [launch()]
            outputs = [[]]
            first_output = procs[0].stdout
            if second_after:
                for line in first_output:
                    outputs[0].append(line)
                    if line.decode("utf-8", "replace").strip() == second_after:
                        break
            procs += [launch() for _ in range(count - 1)]
            outputs += [[] for _ in range(count - 1)]
            readers = [threading.Thread(target=lambda p=p, o=o: o.extend(p.stdout), daemon=True)
                       for p, o in zip(procs, outputs)]
            for reader in readers:
                reader.start()
            codes = self.wait_for_instances([p.pid for p in procs], START_TIMEOUT)
            for reader, proc in zip(readers, procs):
                reader.join(10)
                proc.stdout.close()
                proc.returncode = codes[0]  # waited for above, not through proc
            output = b"".join(line for o in outputs for line in o).decode("utf-8", "replace")
            return codes, output
        finally:
            set_subreaper(False)

    def test_a_killed_self_update_leaves_a_whole_bundle_that_the_next_start_completes(self):
        self.first_start()
        old, new = self.versions[0], self.versions[1]
        old_bundle = listing(self.demo.bundle_release(old))
        new_bundle = listing(self.demo.bundle_release(new))
        parent, name = os.path.split(self.demo.bundle)
        copy = os.path.join(parent, "." + name + ".update")
        phases = (SELF_UPDATE_TITLE, "Downloading manifest...", "Downloading update files...",
                  "Updating...", "Cleaning up...")
        # Killed on an updater's line, after a delay: the copy, the
        # download, the update of the copy, the exchange and the removal.
        points = [(phase, delay) for phase in phases for delay in (0, 0.004, 0.015)]
        # Killed after the exchange, before the old bundle was removed.
        points.append(("after the exchange", None))
        kills = 0
        for phase, delay in points:
            with self.subTest(phase=phase, delay=delay):
                self.demo.install_bundle(old)
                shutil.rmtree(copy, ignore_errors=True)
                self.demo.publish(self.cores[0], bootstrap=new)
                killed = []
                if delay is None:
                    shutil.copytree(self.demo.bundle, copy, symlinks=True)
                    self.demo.install_bundle(new)
                else:
                    self.start(on_line=self.kill_after_line(phase, delay, killed))
                    # A timer that fires late must not meet the next start.
                    time.sleep(delay + 0.05)
                    kills += 1 if killed else 0
                found = listing(self.demo.bundle)
                self.assertIn(found, (old_bundle, new_bundle),
                              demo_module.differences(new_bundle, found))

                start = self.start()
                self.assertTrue(start.codes and set(start.codes) == {0}, start.output)
                self.assertEqual(start.count(self.demo.greeting(self.cores[0]) +
                                             " (bootstrap version %s)" % new), 1, start.output)
                self.assertInstalled(BOOTSTRAP, CORE, RUNTIME)
                self.assertEqual(self.beside_the_bundle(), [])
        # Most kill points are reached before the updater ends.
        self.assertGreater(kills, len(points) // 2)

    def test_two_starts_at_once_update_one_at_a_time(self):
        self.first_start()
        for round in range(20):
            with self.subTest(round=round):
                core = self.cores[(round + 1) % 2]
                # Every fifth round the bootstrap updates itself too; every
                # tenth, the second start comes while the first one's
                # updater is applying, so it decides once the bundle was
                # exchanged.
                bootstrap = self.versions[1] if round % 5 == 4 else self.versions[0]
                if round % 5 == 4:
                    self.demo.install_bundle(self.versions[0])
                self.demo.publish(core, bootstrap=bootstrap)
                codes, output = self.start_together(
                    2, second_after="Updating..." if round % 10 == 9 else None)
                self.assertEqual(set(codes), {0}, output)
                self.assertGreaterEqual(len(codes), 2, output)
                self.assertIn(self.demo.greeting(core), output)
                self.assertInstalled(BOOTSTRAP, CORE, RUNTIME)
                self.assertEqual(self.beside_the_bundle(), [])

    def test_repair_makes_the_bundle_the_core_and_the_runtime_whole(self):
        self.first_start()
        os.remove(os.path.join(self.demo.bundle, "Contents/Resources/About.txt"))
        os.remove(os.path.join(self.demo.launcher_dir, CORE_FILE))
        os.remove(os.path.join(self.demo.runtime_dir, RUNTIME_FILE))
        calls_before = len(self.run_launcher_calls())
        start = self.start(["--repair"])
        self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[0], instances=2), start)
        self.assertInstalled(BOOTSTRAP, CORE, RUNTIME)
        self.assertEqual(len(self.run_launcher_calls()), calls_before + 1)
        # The one updater repaired the two components after the bundle.
        self.assertEqual(self.demo.log_text("updater_log.txt").count(
            "Ferrow update succeeded, writing version file to: "), 2)

    # --- an unreachable or faulty backend ---------------------------------

    def test_unreachable_backend_still_starts_the_installed_core(self):
        self.first_start()
        self.demo.stop_backend()
        start = self.start()
        self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[0], instances=1), start)
        self.assertIn("Could not get manifest from ferrow backend.", self.demo.log_text())

    def test_corrupted_file_fails_the_component_until_the_backend_is_repaired(self):
        cases = [
            (CORE, CORE_FILE, CORE_UPDATE_FAILED, None),
            (RUNTIME, RUNTIME_FILE, RUNTIME_UPDATE_FAILED, self.cores[0]),
        ]
        for component, damaged, message, core_recorded in cases:
            with self.subTest(component=component):
                self.demo.prepare()
                self.demo.publish(self.cores[0])
                saved = {}
                for sha1 in self.demo.published[component]["objects"][damaged]:
                    path = self.demo.www + "/objects/" + sha1
                    with open(path, "rb") as f:
                        saved[path] = f.read()
                    with open(path, "wb") as f:
                        f.write(bytes(b ^ 0x5a for b in saved[path]))
                self.demo.start_backend()
                start = self.start()
                self.assertEqual(start.codes, [1], start.output)
                self.assertIn(BOX_TITLE + "\n" + message, start.output)
                folder = self.demo.launcher_dir if component == CORE else self.demo.runtime_dir
                self.assertIsNone(self.demo.version_file(folder))
                self.assertEqual(self.demo.version_file(self.demo.launcher_dir), core_recorded)

                for path, data in saved.items():
                    with open(path, "wb") as f:
                        f.write(data)
                start = self.start()
                self.assertNoProblems(
                    self.demo.ran_core_problems(start, self.cores[0], instances=2), start)
                self.assertInstalled(CORE, RUNTIME)
                self.demo.stop_backend()

    # --- manifests that try to leave the component folder -----------------

    def test_escaping_manifests_are_refused(self):
        def escaping_file(files, raw):
            files["../escaped.txt"] = {"type": "File", "downloads": {"raw": raw}}

        def outside_link(files, raw):
            files["launcher.bundle/Contents/Outside"] = {"type": "Link",
                                                         "target": "../../../../../escaped"}

        def malformed_sha1(files, raw):
            bad = dict(raw, sha1="../../../../escaped")
            files[CORE_FILE]["downloads"] = {"raw": bad}

        for name, damage in [("path escaping the folder", escaping_file),
                             ("link pointing outside", outside_link),
                             ("malformed SHA-1", malformed_sha1)]:
            with self.subTest(name):
                self.demo.prepare()
                backend = self.demo.publish(self.cores[0])
                manifest = backend.release_of_folder(self.demo.core_release(self.cores[0]))
                raw = manifest["files"][CORE_FILE]["downloads"]["raw"]
                damage(manifest["files"], raw)
                self.demo.publish(self.cores[0], manifests={CORE: manifest})
                before = self.outside_component_folders()
                self.demo.start_backend()
                start = self.start()
                self.assertEqual(start.codes, [1], start.output)
                self.assertIn(BOX_TITLE + "\n" + CORE_UPDATE_FAILED, start.output)
                self.assertIsNone(self.demo.version_file(self.demo.launcher_dir))
                self.assertEqual(self.outside_component_folders(), before)
                self.assertFalse(os.path.lexists(os.path.join(self.demo.launcher_dir,
                                                              "launcher.bundle/Contents/Outside")))
                self.demo.stop_backend()

    # --- update locks ----------------------------------------------------

    def test_a_start_that_meets_a_stopped_update_shows_that_it_waits(self):
        self.first_start()
        self.demo.publish(self.cores[1])
        # Slow enough that the first update is still under way when stopped.
        self.demo.stop_backend()
        self.demo.start_backend("32k")
        lock_file = os.path.join(self.demo.game_dir, WORK_FOLDER_LOCK)
        set_subreaper(True)
        stopped = []
        try:
            outputs = []

            def launch(on_line=None):
                proc = subprocess.Popen([self.demo.executable()], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, env=self.demo.environment(),
                                        cwd=self.demo.folder)
                lines = []
                outputs.append(lines)

                def read():
                    for raw in proc.stdout:
                        line = raw.decode("utf-8", "replace")
                        lines.append(line)
                        if on_line:
                            on_line(line)

                threading.Thread(target=read, daemon=True).start()
                return proc, lines

            updating = threading.Event()

            def stop_the_updater(line):
                # Printed once the updater holds its locks.
                if line.strip() == "Updating Verdane launcher..." and not updating.is_set():
                    for pid in self.demo.updater_pids():
                        os.kill(pid, signal.SIGSTOP)
                        stopped.append(pid)
                    updating.set()

            first, _ = launch(stop_the_updater)
            self.assertTrue(updating.wait(START_TIMEOUT), "".join(outputs[0]))
            self.assertEqual(len(stopped), 1, "".join(outputs[0]))
            self.assertTrue(self.held_elsewhere(lock_file), "the stopped updater holds no lock")

            second, second_lines = launch()
            deadline = time.monotonic() + 10
            while (WAITING_STATUS + "\n" not in second_lines and
                   time.monotonic() < deadline):
                time.sleep(0.05)
            self.assertIn(WAITING_STATUS + "\n", second_lines, "".join(second_lines))
            self.assertEqual(second_lines[second_lines.index(WAITING_STATUS + "\n") - 1],
                             "Updating Verdane launcher...\n", "".join(second_lines))

            for pid in stopped:
                os.kill(pid, signal.SIGCONT)
            stopped.clear()
            codes = self.wait_for_instances([first.pid, second.pid])
        finally:
            if stopped:  # a check above failed: nothing may stay behind
                self.demo.kill_instances()
            set_subreaper(False)
        output = "".join(line for lines in outputs for line in lines)
        self.assertEqual(codes, [0] * len(codes), output)
        # Each start ran the new core once: the first after its update, the
        # second after it found nothing left to do.
        self.assertEqual(output.count(self.demo.greeting(self.cores[1])), 2, output)
        self.assertIn("Another update is running, waiting for it to end: ",
                      self.demo.log_text("updater_log.txt"))
        self.assertInstalled(CORE, RUNTIME)

    def held_elsewhere(self, lock_file):
        """Whether another process holds the flock of `lock_file`."""
        with open(lock_file, "rb") as f:
            try:
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                return True
            fcntl.flock(f, fcntl.LOCK_UN)
            return False

    def wait_for_instances(self, pids, timeout=2 * START_TIMEOUT):
        """Waits for the started instances and every one relaunched after
        them (children of this subreaper), killing them all when they are
        still running after `timeout` seconds; their exit codes, in the
        order they ended."""
        deadline = time.monotonic() + timeout
        seen = set(pids)
        pending = list(pids)
        codes = []
        while pending:
            if time.monotonic() > deadline:
                self.demo.kill_instances()
                self.fail("instances still running")
            for pid in list(pending):
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    codes.append(exit_code(status))
                    pending.remove(pid)
            for pid in children_named(EXECUTABLE):
                if pid not in seen:
                    seen.add(pid)
                    pending.append(pid)
            time.sleep(0.01)
        return codes

    def test_a_lock_file_that_cannot_carry_a_lock_is_passed_over_with_one_warning(self):
        lock_file = os.path.join(self.demo.game_dir, WORK_FOLDER_LOCK)
        os.makedirs(self.demo.game_dir, exist_ok=True)
        target = os.path.join(self.folder, "made-through-the-link")
        os.symlink(target, lock_file)
        self.demo.publish(self.cores[0])
        self.demo.start_backend()
        start = self.start()
        self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[0], instances=2), start)
        self.assertInstalled(CORE, RUNTIME)
        warnings = [line for line in self.demo.log_text("updater_log.txt").splitlines()
                    if "cannot be used as a lock" in line]
        self.assertEqual(len(warnings), 1, warnings)
        self.assertIn("Warning", warnings[0])
        self.assertIn(lock_file + " cannot be used as a lock (it is a symbolic link)", warnings[0])
        self.assertFalse(os.path.lexists(target))
        self.assertTrue(os.path.islink(lock_file))


    # --- a misnamed bootstrap does not starve the other components --------

    def assertRanDespiteTheMisnamedBootstrap(self, start, core, wanted):
        """The start ran `core` once, in at most three instances, and its last
        instance said once that the bootstrap is not handed over again."""
        self.assertNoProblems(self.demo.ran_core_problems(start, core, instances=(2, 3)), start)
        self.assertInstalled(BOOTSTRAP, CORE, RUNTIME)
        log = self.demo.log_text()
        line = ("The updater ran for %s %s but the installed version is still %s, so the update "
                "is not handed over again." % (BOOTSTRAP, wanted, self.versions[0]))
        self.assertEqual(log.count(line), 1, log)
        self.assertNotIn("We need to update", log)
        # The last updater went on to the components without the bootstrap.
        self.assertIn("The updater ran for %s %s earlier in this start, so it is not updated "
                      "again." % (BOOTSTRAP, wanted), self.demo.log_text("updater_log.txt"))

    def test_a_misnamed_bootstrap_does_not_keep_a_fresh_install_from_the_components(self):
        wanted = self.versions[0] + ".0"
        self.demo.publish(self.cores[0], version_names={BOOTSTRAP: wanted})
        self.demo.start_backend()
        start = self.start()
        self.assertRanDespiteTheMisnamedBootstrap(start, self.cores[0], wanted)
        self.assertEqual(len(self.run_launcher_calls()), 1)

    def test_a_misnamed_bootstrap_does_not_hold_back_a_due_core(self):
        self.first_start()
        wanted = self.versions[0] + ".0"
        self.demo.publish(self.cores[1], version_names={BOOTSTRAP: wanted})
        calls_before = len(self.run_launcher_calls())
        start = self.start()
        self.assertRanDespiteTheMisnamedBootstrap(start, self.cores[1], wanted)
        self.assertEqual(self.demo.version_file(self.demo.launcher_dir), self.cores[1])
        self.assertEqual(len(self.run_launcher_calls()), calls_before + 1)


    def test_a_core_update_killed_while_applying_is_not_started_without_the_backend(self):
        # Core 1 with a large LZMA-compressed file in a folder of its own:
        # decoding it takes a while, and any entry there but the file itself
        # is its temporary, so a kill then lands in the middle of the apply.
        self.first_start()
        core = os.path.join(self.folder, "big-core")
        shutil.copytree(self.demo.core_release(self.cores[1]), core, symlinks=True)
        big_folder = os.path.join("launcher.bundle", "Contents", "Resources", "big")
        os.makedirs(os.path.join(core, big_folder))
        with open(os.path.join(core, big_folder, "big.dat"), "wb") as f:
            f.write(b"".join(b"part %08d of the big core\n" % i for i in range(700000)))
        backend = self.demo.publish(self.cores[1])
        self.demo.publish(self.cores[1], manifests={CORE: backend.release_of_folder(core)})
        watched = os.path.join(self.demo.launcher_dir, big_folder)
        start, killed = self.start_killing_the_updater_once(
            watched, lambda entry: entry != "big.dat")
        self.assertTrue(killed, start.output)
        self.assertEqual(start.codes, [1], start.output)
        self.assertIsNone(self.demo.version_file(self.demo.launcher_dir))
        self.assertNotEqual(self.demo.release_problems(CORE, core), [])

        # Without the backend nothing is due, but the mixed folder must not run.
        self.demo.stop_backend()
        runs = len(self.run_launcher_calls())
        start = self.start()
        self.assertEqual(start.codes, [1], start.output)
        self.assertIn(BOX_TITLE + "\n" + CORE_UPDATE_FAILED, start.output)
        self.assertEqual(len(self.run_launcher_calls()), runs, start.output)
        self.assertIn("holds files but no .version", self.demo.log_text())

        # With it, the core is repaired and runs.
        self.demo.start_backend()
        start = self.start()
        self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[1], instances=2), start)
        self.assertNoProblems(self.demo.release_problems(CORE, core))
        self.assertEqual(self.demo.version_file(self.demo.launcher_dir), self.cores[1])

    # --- release manifests that leave every size out -----------------------

    def publish_without_sizes(self, bootstrap):
        """Publishes core 0 and `bootstrap` with release manifests from which
        every download's "size" is removed (it is optional), and checks that
        the product manifest records the SHA-1 and size of each of them."""
        backend = self.demo.publish(self.cores[0], bootstrap=bootstrap)
        folders = {BOOTSTRAP: self.demo.bundle_release(bootstrap),
                   CORE: self.demo.core_release(self.cores[0]),
                   RUNTIME: self.demo.runtime_release()}
        manifests = {}
        for component, folder in folders.items():
            manifest = backend.release_of_folder(folder)
            for entry in manifest["files"].values():
                for download in entry.get("downloads", {}).values():
                    del download["size"]
            manifests[component] = manifest
        self.demo.publish(self.cores[0], bootstrap=bootstrap, manifests=manifests)
        product_path = demo_module.make_backend.url_path(self.demo.config["manifest_url"])
        with open(os.path.join(self.demo.www, product_path)) as f:
            product = json.load(f)
        for component in folders:
            recorded = product[component][0]["manifest"]
            with open(os.path.join(self.demo.www, "objects", recorded["sha1"]), "rb") as f:
                text = f.read()
            self.assertEqual(demo_module.make_backend.sha1_of(text), recorded["sha1"], component)
            self.assertEqual(len(text), recorded["size"], component)
            published = json.loads(text)
            self.assertEqual(published, manifests[component])
            self.assertFalse([p for p, e in published["files"].items()
                              if any("size" in d for d in e.get("downloads", {}).values())])
        # Some files come as LZMA streams, so decoded content is checked too.
        self.assertTrue(any("lzma" in e.get("downloads", {})
                            for e in manifests[RUNTIME]["files"].values()))

    def test_release_manifests_without_sizes_install_and_update_the_bundle(self):
        self.publish_without_sizes(self.versions[0])
        self.demo.start_backend()
        start = self.start()
        self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[0], instances=2), start)
        self.assertInstalled(CORE, RUNTIME)
        updater_log = self.demo.log_text("updater_log.txt")
        self.assertIn("Decompress(", updater_log)
        self.assertNotIn(" is larger than ", updater_log)

        self.publish_without_sizes(self.versions[1])
        start = self.start()
        self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[0], instances=2,
                                                          bootstrap=self.versions[1]), start)
        self.assertInstalled(BOOTSTRAP, CORE, RUNTIME)
        self.assertNotIn(" is larger than ", self.demo.log_text("updater_log.txt"))

    # --- the updater started by hand ---------------------------------------

    def test_the_updater_started_by_hand_changes_nothing(self):
        self.first_start()
        updater = os.path.join(self.demo.bundle, demo_module.UPDATER)
        contents = os.path.join(self.demo.bundle, "Contents")
        updater_log = os.path.join(self.demo.game_dir, "updater_log.txt")
        folders = (self.demo.bundle, self.demo.launcher_dir, self.demo.runtime_dir)
        before = {folder: listing(folder) for folder in folders}
        with open(updater_log, "rb") as f:
            log = f.read()
        # With the backend up, a run that went on would replace its own
        # nested bundle with the bootstrap's release.
        for args in (["--repair"], ["--repair", "--nativeStartupPath", contents],
                     ["--nativeExecutable", self.demo.executable()]):
            with self.subTest(args=args):
                run = subprocess.run([updater] + args, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=self.demo.environment(),
                                     cwd=self.demo.folder, timeout=START_TIMEOUT)
                self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
                self.assertEqual(run.stderr, b"nativeUpdater is started by the launcher "
                                             b"bootstrap; start the launcher instead.\n")
                for folder in folders:
                    found = listing(folder)
                    self.assertEqual(found, before[folder],
                                     demo_module.differences(before[folder], found))
                with open(updater_log, "rb") as f:
                    self.assertEqual(f.read(), log)
        self.assertTrue(os.access(updater, os.X_OK))
        self.assertTrue(os.access(self.demo.executable(), os.X_OK))


    # --- in-place self-updates and long names ------------------------------

    def make_parent_of_the_bundle_read_only(self):
        """Makes the bundle's parent folder read-only for root too (a
        read-only bind mount, the bundle bound writable on top), so that a
        self-update can neither lock nor copy beside the bundle and updates
        it in place, as for a user who may not write that folder. Undone at
        the end of the case."""
        parent = os.path.dirname(self.demo.bundle)
        mounted = []

        def unmount():
            for point in mounted:
                if subprocess.run(["umount", point]).returncode != 0:
                    subprocess.run(["umount", "-l", point])
        self.addCleanup(unmount)
        for step in (["mount", "--bind", parent, parent],
                     ["mount", "-o", "remount,bind,ro", parent],
                     ["mount", "--bind", self.demo.bundle, self.demo.bundle],
                     ["mount", "-o", "remount,bind,rw", self.demo.bundle]):
            done = subprocess.run(step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if done.returncode != 0 and not mounted:
                self.skipTest("no bind mounts here: %s" % done.stdout.decode(errors="replace"))
            self.assertEqual(done.returncode, 0, done.stdout)
            if step[1] == "--bind":
                mounted.insert(0, step[-1])
        with self.assertRaises(OSError):
            open(os.path.join(parent, "probe"), "w").close()

    def restore_bundle(self, version):
        """Puts release `version` into the bundle folder, which stays (it
        may be a mount point)."""
        for name in os.listdir(self.demo.bundle):
            full = os.path.join(self.demo.bundle, name)
            if os.path.isdir(full) and not os.path.islink(full):
                shutil.rmtree(full)
            else:
                os.remove(full)
        shutil.copytree(self.demo.bundle_release(version), self.demo.bundle, symlinks=True,
                        dirs_exist_ok=True)

    def test_a_self_update_in_place_killed_anywhere_leaves_both_programs(self):
        self.first_start()
        old, new = self.versions[0], self.versions[1]
        old_bundle = listing(self.demo.bundle_release(old))
        new_bundle = listing(self.demo.bundle_release(new))
        self.assertEqual(set(old_bundle), set(new_bundle))
        changed = sorted(p for p in old_bundle if old_bundle[p] != new_bundle[p])
        programs = ("Contents/MacOS/" + EXECUTABLE, demo_module.UPDATER)
        for program in programs:
            self.assertIn(program, changed)
        self.make_parent_of_the_bundle_read_only()
        updater_log = os.path.join(self.demo.game_dir, "updater_log.txt")
        # Killed just after the updater logged the deletion of each changed
        # file, then at seeded random moments of the download and the update.
        points = [("DeleteFile(", path) for path in changed]
        rng = random.Random(29)
        points += [(rng.choice(("Downloading update files...", "Updating...", "Progress: 90%")),
                    rng.uniform(0, 0.03)) for _ in range(10)]
        kills = 0
        for trigger, detail in points:
            with self.subTest(trigger=trigger, detail=detail):
                self.restore_bundle(old)
                self.demo.publish(self.cores[0], bootstrap=new)
                killed = []
                stop = threading.Event()

                def watch_log(path=os.path.join(self.demo.bundle, str(detail))):
                    wanted = "DeleteFile('%s')" % path
                    while not stop.is_set() and not killed:
                        try:
                            with open(updater_log, errors="replace") as f:
                                if wanted in f.read():
                                    self.kill_updaters_anywhere(killed)
                        except FileNotFoundError:
                            pass
                        time.sleep(0.0005)

                if os.path.exists(updater_log):
                    os.remove(updater_log)
                watcher = None
                if trigger == "DeleteFile(":
                    watcher = threading.Thread(target=watch_log, daemon=True)
                    watcher.start()
                    start = self.start()
                else:
                    start = self.start(on_line=self.kill_after_line(trigger, detail, killed))
                    time.sleep(detail + 0.05)
                stop.set()
                if watcher:
                    watcher.join(5)
                kills += 1 if killed else 0
                self.assertIn("so the bootstrap is updated in place",
                              self.demo.log_text("updater_log.txt"), start.output)

                found = listing(self.demo.bundle)
                for path in sorted(old_bundle):
                    self.assertIn(found.get(path), (old_bundle[path], new_bundle[path]),
                                  "%s after a kill on %s %s" % (path, trigger, detail))
                start = self.start()
                self.assertTrue(start.codes and set(start.codes) == {0}, start.output)
                self.assertEqual(start.count(self.demo.greeting(self.cores[0])), 1, start.output)
        # The deletions are always met; most random points too.
        self.assertGreater(kills, len(changed) + 3)

    def test_files_with_the_longest_names_are_installed_and_changed(self):
        self.first_start()
        core = os.path.join(self.folder, "long-names-core")
        shutil.copytree(self.demo.core_release(self.cores[0]), core, symlinks=True)
        packed, raw, twin = "p" * 255, "r" * 255, "t" * 240
        rng = random.Random(5)
        for version in ("long-1", "long-2"):
            with self.subTest(version=version):
                with open(os.path.join(core, packed), "wb") as f:
                    f.write(("%s: a line that packs well\n" % version).encode() * 4000)
                content = bytes(rng.getrandbits(8) for _ in range(30000))
                for name in (raw, twin):  # one content: copied, then moved
                    with open(os.path.join(core, name), "wb") as f:
                        f.write(content)
                backend = self.demo.publish(self.cores[0])
                manifest = backend.release_of_folder(core)
                self.assertIn("lzma", manifest["files"][packed]["downloads"])
                self.assertNotIn("lzma", manifest["files"][raw]["downloads"])
                self.demo.publish(self.cores[0], manifests={CORE: manifest},
                                  version_names={CORE: version})
                start = self.start()
                self.assertNoProblems(self.demo.ran_core_problems(start, self.cores[0],
                                                                  instances=2), start)
                self.assertEqual(self.demo.version_file(self.demo.launcher_dir), version)
                self.assertEqual(listing(self.demo.launcher_dir, (".version",)), listing(core))


if __name__ == "__main__":
    unittest.main()
