#!/usr/bin/env python3
"""The demonstration of the bootstrap against a local distribution backend.

A demo folder holds everything a run touches: the application bundle
(Applications/Verdane Launcher.app), the user's home, data and temporary
folders (HOME, XDG_DATA_HOME, TMPDIR point inside it), the backend's files and
its nginx state, and the logs of every step. The pieces come from a demo build
(scripts/demo/build.sh); the backend is written by tools/make_backend.py and
served by scripts/backend/nginx.sh.

  demo.py run BUILD_OUT DEMO_FOLDER

runs the three steps of the demonstration (first start, second start, a new
core published) with the product's own output, prints a summary line per step
and where the logs are, and exits with 0 only when every step did what it
should. The whole-product tests import this module and drive the same pieces.
"""

import ctypes
import hashlib
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_backend  # noqa: E402

NGINX = os.path.join(ROOT, "scripts", "backend", "nginx.sh")
EXECUTABLE = "bootstrap"
UPDATER = "Contents/Verdane Updater.app/Contents/MacOS/nativeUpdater"
CORE = "launcher-core"
RUNTIME = "jre-x64"
BOOTSTRAP = "launcher-bootstrap"
PR_SET_CHILD_SUBREAPER = 36
# Variables that would send the requests elsewhere or change the folders.
CLEARED_VARIABLES = ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                     "ALL_PROXY", "TMP", "TEMP", "TEMPDIR")


class BackendNotStarted(RuntimeError):
    """The backend's server did not start; the text is its own reason."""


def set_subreaper(on):
    """While on, orphaned descendants (the relaunched instance, once the
    instance that started it ends) become children of this process, so that
    their exit status can be waited for."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1 if on else 0, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def children_named(name):
    """Pids of this process's children whose command name is `name`
    (zombies included: their name stays readable)."""
    me = os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                text = f.read()
        except OSError:
            continue
        comm = text[text.index("(") + 1:text.rindex(")")]
        ppid = int(text[text.rindex(")") + 2:].split()[1])
        if ppid == me and comm == name[:15]:
            found.append(int(entry))
    return sorted(found)


def processes_running(program):
    """Pids of the processes whose executable is `program`."""
    pids = []
    real = os.path.realpath(program)
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == real:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


def exit_code(status):
    """The exit code of a wait status; minus the signal for a killed one."""
    if os.WIFSIGNALED(status):
        return -os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


def listing(folder, ignore=(), modes=False):
    """Every path below `folder`: ("dir",), ("link", target) or
    ("file", sha1, executable). Paths in `ignore` (relative) are left out.
    With `modes`, folders and files also carry their permission bits, and
    `folder` itself is listed as "."."""
    result = {}
    if not os.path.isdir(folder):
        return result
    if modes:
        result["."] = ("dir", stat.S_IMODE(os.lstat(folder).st_mode))
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            full = os.path.join(root, name)
            rel = os.path.relpath(full, folder)
            if rel in ignore:
                continue
            info = os.lstat(full)
            mode = (stat.S_IMODE(info.st_mode),) if modes else ()
            if stat.S_ISLNK(info.st_mode):
                result[rel] = ("link", os.readlink(full))
            elif stat.S_ISDIR(info.st_mode):
                result[rel] = ("dir",) + mode
            else:
                with open(full, "rb") as f:
                    digest = hashlib.sha1(f.read()).hexdigest()
                result[rel] = ("file", digest, bool(info.st_mode & stat.S_IXUSR)) + mode
    return result


def differences(wanted, found):
    """Short texts naming what differs between two listings."""
    out = []
    for path in sorted(set(wanted) | set(found)):
        if path not in found:
            out.append("missing " + path)
        elif path not in wanted:
            out.append("unexpected " + path)
        elif wanted[path] != found[path]:
            out.append("differs " + path)
    return out


class Start:
    """One start of the bundle: every instance in the order they ended (the
    started one first, then each relaunched one) and all their output."""

    def __init__(self, codes, output, timed_out):
        self.codes = codes
        self.output = output
        self.timed_out = timed_out

    def count(self, text):
        return self.output.count(text)


class Demo:
    def __init__(self, build_out, folder, echo=True):
        self.build_out = os.path.abspath(build_out)
        with open(os.path.join(self.build_out, "out", "demo.json")) as f:
            self.config = json.load(f)
        self.folder = os.path.abspath(folder)
        self.echo = echo
        self.bundle = os.path.join(self.folder, "Applications", self.config["bundle_name"])
        self.home = os.path.join(self.folder, "home")
        self.data_home = os.path.join(self.folder, "data")
        self.tmp = os.path.join(self.folder, "tmp")
        self.www = os.path.join(self.folder, "backend", "www")
        self.nginx_state = os.path.join(self.folder, "backend", "nginx")
        self.logs = os.path.join(self.folder, "logs")
        self.record = os.path.join(self.folder, "core-record.txt")
        self.game_dir = os.path.join(self.data_home, "verdane")
        self.launcher_dir = os.path.join(self.game_dir, "launcher")
        self.runtime_dir = os.path.join(self.game_dir, "runtime", RUNTIME)
        self.published = {}
        self.backend_running = False

    # --- the demo folder -------------------------------------------------

    def prepare(self, bootstrap_version=None):
        """Empties the demo folder and installs the bundle."""
        if os.path.isdir(self.folder):
            self.stop_backend()
            shutil.rmtree(self.folder)
        for folder in (self.home, self.data_home, self.tmp, self.www, self.nginx_state, self.logs):
            os.makedirs(folder)
        self.install_bundle(bootstrap_version or self.config["bootstrap_versions"][0])

    def out(self, *parts):
        return os.path.join(self.build_out, "out", *parts)

    def bundle_release(self, version):
        return self.out("bundle-%s" % version, self.config["bundle_name"])

    def core_release(self, version):
        return self.out("core-%s" % version)

    def runtime_release(self):
        return self.out("jre")

    def install_bundle(self, version):
        if os.path.exists(self.bundle):
            shutil.rmtree(self.bundle)
        shutil.copytree(self.bundle_release(version), self.bundle, symlinks=True)

    def lock_beside_bundle(self):
        """The name of the lock file a bootstrap update keeps beside the
        bundle (it may stay there)."""
        return "." + self.config["bundle_name"] + ".lock"

    def leftovers_beside_bundle(self):
        """Everything in the bundle's folder but the bundle and its lock
        file."""
        kept = {self.config["bundle_name"], self.lock_beside_bundle()}
        return sorted(set(os.listdir(os.path.dirname(self.bundle))) - kept)

    def version_file(self, folder):
        """The recorded version of a component folder, None without one."""
        try:
            with open(os.path.join(folder, ".version"), "rb") as f:
                return f.read().decode()
        except FileNotFoundError:
            return None

    def log_text(self, name="launcher_log.txt"):
        try:
            with open(os.path.join(self.game_dir, name), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def recorded_calls(self):
        """The core's record: one list per call (name, then arguments)."""
        try:
            with open(self.record) as f:
                return [line.rstrip("\n").split("\t") for line in f]
        except FileNotFoundError:
            return []

    # --- the backend -----------------------------------------------------

    def publish(self, core, bootstrap=None, runtime_folder=None, manifests=None, channels=(),
                runtime_version=None, version_names=None):
        """Writes the backend: the bootstrap bundle of version `bootstrap`
        (default: the build's first, the installed one), core `core` and the
        runtime (the build's, or the folder `runtime_folder`, as version
        `runtime_version`). `manifests` maps a component to a release
        manifest (a dict or raw text) published in place of the one made from
        its folder; `version_names` maps a component to the version name the
        product manifest gives its release in place of the folder's version.
        The product manifest is published for the channel "release" and each
        of `channels`."""
        backend = make_backend.Backend(self.www, self.config["base_url"],
                                       self.config["manifest_url"], channels,
                                       lzma_cache=os.path.join(self.build_out, "lzma-cache"))
        bootstrap = bootstrap or self.config["bootstrap_versions"][0]
        folders = {BOOTSTRAP: (bootstrap, self.bundle_release(bootstrap)),
                   CORE: (core, self.core_release(core))}
        folders[RUNTIME] = (runtime_version or self.config["runtime_version"],
                            runtime_folder or self.runtime_release())
        releases = {}
        self.published = {}
        for component, name in (version_names or {}).items():
            folders[component] = (name, folders[component][1])
        for component, (version, folder) in folders.items():
            manifest = (manifests or {}).get(component) or backend.release_of_folder(folder)
            releases[component] = (version, backend.store_manifest(manifest))
            objects = {}
            if isinstance(manifest, dict):
                for path, entry in manifest["files"].items():
                    downloads = entry.get("downloads", {}).values()
                    objects[path] = {d["sha1"] for d in downloads if "sha1" in d}
            self.published[component] = {"version": version, "folder": folder,
                                         "manifest_sha1": releases[component][1]["sha1"],
                                         "objects": objects}
        backend.publish(releases)
        return backend

    def start_backend(self, limit_rate=None):
        self.stop_abandoned_backend()
        command = [NGINX, "start", self.nginx_state, self.www, str(self.config["port"]),
                   self.config["ca"]]
        if limit_rate:
            command.append(limit_rate)
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True)
        if done.returncode != 0:
            raise BackendNotStarted(done.stderr.strip() or "nginx.sh exited with %d"
                                    % done.returncode)
        with open(self.running_backend_note(), "w") as note:
            note.write(self.nginx_state)
        self.backend_running = True

    def stop_backend(self):
        if os.path.isdir(self.nginx_state):
            subprocess.run([NGINX, "stop", self.nginx_state], check=True)
        self.backend_running = False
        note = self.running_backend_note()
        if os.path.exists(note) and open(note).read() == self.nginx_state:
            os.remove(note)

    def running_backend_note(self):
        """The file naming the server state of the backend that runs on this
        build's port, so that a run ended before it could stop its server
        (a test killed at its time limit) does not hold the port for the
        next."""
        return os.path.join(self.build_out, "running-backend")

    def stop_abandoned_backend(self):
        note = self.running_backend_note()
        if not os.path.exists(note):
            return
        state = open(note).read()
        if os.path.isdir(state):
            subprocess.run([NGINX, "stop", state], check=False)
        os.remove(note)

    def access_log(self):
        """(status, path) of every request the backend answered so far."""
        try:
            with open(os.path.join(self.nginx_state, "access.log")) as f:
                return [(line.split()[0], line.split()[2]) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    # --- starting the bundle ---------------------------------------------

    def environment(self):
        env = {k: v for k, v in os.environ.items() if k not in CLEARED_VARIABLES}
        env.update(HOME=self.home, XDG_DATA_HOME=self.data_home, TMPDIR=self.tmp,
                   BRENIK_TEST_CORE_RECORD=self.record)
        return env

    def executable(self):
        return os.path.join(self.bundle, "Contents", "MacOS", EXECUTABLE)

    def start(self, args=(), on_line=None, timeout=50):
        """Starts the bundle's executable and waits for it and for every
        instance relaunched after it. `on_line(line)` sees each output line
        as it comes (from the worker that reads them)."""
        lines = []
        set_subreaper(True)
        try:
            proc = subprocess.Popen([self.executable()] + list(args), stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, env=self.environment(),
                                    cwd=self.folder)

            def read():
                for raw in proc.stdout:
                    line = raw.decode("utf-8", "replace")
                    lines.append(line)
                    if self.echo:
                        sys.stdout.write("    | " + line)
                        sys.stdout.flush()
                    if on_line:
                        on_line(line)

            reader = threading.Thread(target=read, daemon=True)
            reader.start()
            deadline = time.monotonic() + timeout
            codes = []
            pending = [proc.pid]
            timed_out = False
            while pending and not timed_out:
                pid = pending.pop(0)
                while True:
                    done, status = os.waitpid(pid, os.WNOHANG)
                    if done:
                        codes.append(exit_code(status))
                        break
                    if time.monotonic() > deadline:
                        timed_out = True
                        break
                    time.sleep(0.02)
                proc.returncode = codes[0] if codes else None
                pending += [p for p in children_named(EXECUTABLE) if p not in pending]
            if timed_out:
                self.kill_instances()
                for pid in [proc.pid] + children_named(EXECUTABLE):
                    try:
                        os.waitpid(pid, 0)
                    except ChildProcessError:
                        pass
            reader.join(10)
            proc.stdout.close()
            return Start(codes, "".join(lines), timed_out)
        finally:
            set_subreaper(False)

    def kill_instances(self):
        for program in (self.executable(), os.path.join(self.bundle, UPDATER)):
            for pid in processes_running(program):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass

    def updater_pids(self):
        return processes_running(os.path.join(self.bundle, UPDATER))

    def save_logs(self, step, start):
        """Keeps the step's console output and the logs the product wrote."""
        folder = os.path.join(self.logs, step)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "console.txt"), "w") as f:
            f.write(start.output)
        for name in ("launcher_log.txt", "updater_log.txt"):
            source = os.path.join(self.game_dir, name)
            if os.path.exists(source):
                shutil.copy(source, os.path.join(folder, name))
        access = os.path.join(self.nginx_state, "access.log")
        if os.path.exists(access):
            shutil.copy(access, os.path.join(folder, "backend_access.log"))
        return folder

    # --- what a step must have done --------------------------------------

    def greeting(self, core):
        return "Hello from the Verdane launcher core %s" % core

    def component_folder(self, component):
        folders = {CORE: self.launcher_dir, RUNTIME: self.runtime_dir, BOOTSTRAP: self.bundle}
        return folders[component]

    def release_problems(self, component, release_folder, modes=False):
        """How an installed component folder differs from a release folder,
        the ".version" file aside."""
        folder = self.component_folder(component)
        ignore = (".version",) if component != BOOTSTRAP else ()
        return ["%s: %s" % (component, d) for d in
                differences(listing(release_folder, modes=modes), listing(folder, ignore, modes))]

    def installed_problems(self, component, modes=False):
        """How an installed component folder differs from its published
        release (the ".version" file aside; with `modes` the permission bits
        too), and whether it records the published version."""
        release = self.published[component]
        folder = self.component_folder(component)
        problems = self.release_problems(component, release["folder"], modes)
        if component != BOOTSTRAP and self.version_file(folder) != release["version"]:
            problems.append("%s: .version is %r, not %r" % (component, self.version_file(folder),
                                                             release["version"]))
        return problems

    def ran_core_problems(self, start, core, instances, bootstrap=None):
        """A start that ended with the core greeting once, every instance
        exiting with 0. `instances` is their number, or a tuple of the
        numbers allowed."""
        problems = []
        if start.timed_out:
            problems.append("did not end in time")
        allowed = instances if isinstance(instances, tuple) else (instances,)
        if start.codes not in [[0] * n for n in allowed]:
            problems.append("exit codes %s, expected %s" % (
                start.codes, " or ".join(str([0] * n) for n in allowed)))
        greeting = self.greeting(core)
        if bootstrap:
            greeting += " (bootstrap version %s)" % bootstrap
        if start.count(greeting) != 1:
            problems.append("the core greeted %d times with %r" % (start.count(greeting), greeting))
        return problems

    def fetched_objects(self, since=0):
        return {path.rsplit("/", 1)[1] for status, path in self.access_log()[since:]
                if path.startswith("/objects/") and status == "200"}

    def only_changed_files_fetched(self, since, component, old):
        """Problems unless the requests since the `since`-th fetched nothing
        but `component`'s release manifest and the files that differ from
        its release `old`."""
        new = self.published[component]
        allowed = {new["manifest_sha1"]}
        for path, objects in new["objects"].items():
            if old["objects"].get(path) != objects:
                allowed |= objects
        stray = self.fetched_objects(since) - allowed
        if stray:
            return ["fetched files that did not change in %s: %s" % (component, sorted(stray))]
        return []


def run(build_out, folder):
    """The three steps of the demonstration; True when each did what it
    should."""
    demo = Demo(build_out, folder)
    cores = demo.config["core_versions"]
    runtime = demo.config["runtime_version"]
    results = []

    def step(name, title, start, problems):
        logs = demo.save_logs(name, start)
        verdict = "PASS" if not problems else "FAIL"
        line = "%s %s: %s" % (verdict, title, "; ".join(problems) if problems else "as expected")
        results.append(line)
        print("== %s (logs: %s)" % (line, logs))

    print("== demo folder %s" % demo.folder)
    demo.prepare()
    demo.publish(cores[0])
    demo.start_backend()
    try:
        print("== step 1: first start, nothing installed")
        start = demo.start()
        problems = demo.ran_core_problems(start, cores[0], instances=2)
        problems += demo.installed_problems(CORE) + demo.installed_problems(RUNTIME)
        step("step-1", "first start: launcher core %s and runtime %s installed by the updater, "
             "relaunched, the core greeted" % (cores[0], runtime), start, problems)

        print("== step 2: second start, nothing due")
        before = len(demo.access_log())
        start = demo.start()
        problems = demo.ran_core_problems(start, cores[0], instances=1)
        if demo.fetched_objects(before):
            problems.append("files were downloaded: %s" % sorted(demo.fetched_objects(before)))
        step("step-2", "second start: nothing due, the core ran at once", start, problems)

        print("== step 3: the backend publishes launcher core %s" % cores[1])
        old_core = demo.published[CORE]
        demo.publish(cores[1])
        runtime_before = listing(demo.runtime_dir)
        before = len(demo.access_log())
        start = demo.start()
        problems = demo.ran_core_problems(start, cores[1], instances=2)
        problems += demo.installed_problems(CORE)
        if listing(demo.runtime_dir) != runtime_before:
            problems.append("the runtime folder changed")
        problems += demo.only_changed_files_fetched(before, CORE, old_core)
        step("step-3", "new core published: only the launcher core updated to %s" % cores[1],
             start, problems)
    finally:
        demo.stop_backend()
    print("== summary")
    for line in results:
        print("   " + line)
    print("== logs: %s (per step: console.txt, launcher_log.txt, updater_log.txt, "
          "backend_access.log)" % demo.logs)
    return all(line.startswith("PASS") for line in results)


def main(argv):
    # A terminated run still stops its server (the finally clauses).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    if len(argv) != 3 or argv[0] != "run":
        print("usage: demo.py run BUILD_OUT DEMO_FOLDER", file=sys.stderr)
        return 2
    try:
        return 0 if run(argv[1], argv[2]) else 1
    except BackendNotStarted as error:
        reason = " ".join(str(error).split())
        if "in use" in reason:
            reason += ("; the port is fixed when the demonstration is built: stop what listens "
                       "there, or build for another with BRENIK_DEMO_PORT=<port> scripts/run.sh")
        print("demo.py: the backend did not start: %s" % reason, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
