#!/usr/bin/env python3
"""Times a start of the demonstration's bundle when nothing is due: from
starting the bootstrap to the launcher core's RunLauncher (the demo core
writes the monotonic time of the call to BRENIK_TEST_CORE_TIME_RECORD),
against curl fetching the same product manifest over HTTPS once.

  start_benchmark.py DEMO_DIR FOLDER [STARTS]

DEMO_DIR is where a build laid out the demonstration (its out/demo.json);
FOLDER an empty folder for the bundle, HOME, XDG_DATA_HOME, TMPDIR and the
backend, served by nginx on the demonstration's port. The first start
installs the core and the runtime and is not timed; then STARTS (default 20)
starts and as many curl fetches alternate, so that both see the same load.
Prints the medians and their ratio; exits with 1 when a timed start did not
run the core once at once or fetched a file.
"""

import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts", "demo"))
import demo as demo_module  # noqa: E402

TIME_VARIABLE = "BRENIK_TEST_CORE_TIME_RECORD"


def milliseconds(nanoseconds):
    return nanoseconds / 1e6


def last_recorded_time(path):
    with open(path) as f:
        lines = f.read().split()
    if not lines:
        raise RuntimeError("the core recorded no RunLauncher time in " + path)
    return int(lines[-1])


def start_backend(demo):
    # Not Demo.start_backend: that stops whatever server an earlier run of
    # the same build left on the port, which may be a test's that still runs.
    # nginx.sh refuses a port in use instead.
    subprocess.run([demo_module.NGINX, "start", demo.nginx_state, demo.www,
                    str(demo.config["port"]), demo.config["ca"]],
                   check=True, stdout=subprocess.DEVNULL)


def timed_start(demo, time_file, core):
    """Milliseconds from starting the bootstrap to RunLauncher; raises when
    the start was not a plain nothing-due one."""
    before = len(demo.access_log())
    started = time.monotonic_ns()
    start = demo.start()
    problems = demo.ran_core_problems(start, core, instances=1)
    if demo.fetched_objects(before):
        problems.append("files were downloaded: %s" % sorted(demo.fetched_objects(before)))
    if problems:
        raise RuntimeError("a start with nothing due went wrong: " + "; ".join(problems))
    return milliseconds(last_recorded_time(time_file) - started)


def timed_curl(demo):
    command = ["curl", "-s", "--fail", "-o", "/dev/null",
               "--cacert", os.path.join(demo.config["ca"], "trust.pem"),
               demo.config["manifest_url"]]
    started = time.monotonic_ns()
    subprocess.run(command, check=True)
    return milliseconds(time.monotonic_ns() - started)


def describe(name, values):
    return "%s: median %.1f ms (min %.1f, max %.1f, %d runs)" % (
        name, statistics.median(values), min(values), max(values), len(values))


def main(argv):
    if len(argv) not in (2, 3):
        print("usage: start_benchmark.py DEMO_DIR FOLDER [STARTS]", file=sys.stderr)
        return 2
    starts = int(argv[2]) if len(argv) == 3 else 20
    demo = demo_module.Demo(argv[0], argv[1], echo=False)
    time_file = os.path.join(demo.folder, "run-launcher-times.txt")
    os.environ[TIME_VARIABLE] = time_file
    core = demo.config["core_versions"][0]
    demo.prepare()
    demo.publish(core)
    start_backend(demo)
    try:
        first = demo.start()
        problems = demo.ran_core_problems(first, core, instances=2)
        if problems:
            raise RuntimeError("the first start did not install and run the core: " +
                               "; ".join(problems))
        to_core, curl = [], []
        for _ in range(starts):
            to_core.append(timed_start(demo, time_file, core))
            curl.append(timed_curl(demo))
    except RuntimeError as error:
        print("start_benchmark.py: %s" % error, file=sys.stderr)
        return 1
    finally:
        demo.stop_backend()
    print(describe("start to RunLauncher, nothing due", to_core))
    print(describe("curl fetching the product manifest once", curl))
    print("start to RunLauncher: %.2f times curl's time" %
          (statistics.median(to_core) / statistics.median(curl)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
