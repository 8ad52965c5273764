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
Prints the medians and their ratio, with two figures that say where the time
goes: the part of a start the launcher log gives the manifest's request, and
curl trusting only the test authority instead of the system's authorities
with it. Exits with 1 when a timed start did not run the core once at once
or fetched a file.
"""

import datetime
import os
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts", "demo"))
import demo as demo_module  # noqa: E402

TIME_VARIABLE = "BRENIK_TEST_CORE_TIME_RECORD"
LOG_TIME = re.compile(r"^\[\w+: (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}): [^]]*\] (.*)$")


def milliseconds(nanoseconds):
    return nanoseconds / 1e6


def recorded_time(path):
    """The one RunLauncher time in the core's time file."""
    try:
        with open(path) as f:
            lines = f.read().split()
    except FileNotFoundError:
        lines = []
    if len(lines) != 1:
        raise RuntimeError("the core recorded %d RunLauncher times in %s, not one" %
                           (len(lines), path))
    return int(lines[0])


def logged_milliseconds(demo, first, last):
    """Milliseconds between the log lines of the last start that begin with
    `first` and `last`."""
    times = {}
    for line in demo.log_text().splitlines():
        match = LOG_TIME.match(line)
        if match:
            for text in (first, last):
                if match.group(2).startswith(text) and text not in times:
                    times[text] = datetime.datetime.strptime(match.group(1),
                                                             "%Y-%m-%d %H:%M:%S.%f")
    if len(times) != 2:
        raise RuntimeError("the launcher log lacks %r or %r" % (first, last))
    return (times[last] - times[first]).total_seconds() * 1e3


def start_backend(demo):
    # Not Demo.start_backend: that stops whatever server an earlier run of
    # the same build left on the port, which may be a test's that still runs.
    # nginx.sh refuses a port in use instead.
    subprocess.run([demo_module.NGINX, "start", demo.nginx_state, demo.www,
                    str(demo.config["port"]), demo.config["ca"]],
                   check=True, stdout=subprocess.DEVNULL)


def timed_start(demo, time_file, core):
    """Milliseconds from starting the bootstrap to RunLauncher, and of them
    those the launcher log gives the product manifest's request; raises when
    the start was not a plain nothing-due one."""
    before = len(demo.access_log())
    if os.path.exists(time_file):
        os.remove(time_file)
    started = time.monotonic_ns()
    start = demo.start()
    problems = demo.ran_core_problems(start, core, instances=1)
    if demo.fetched_objects(before):
        problems.append("files were downloaded: %s" % sorted(demo.fetched_objects(before)))
    if problems:
        raise RuntimeError("a start with nothing due went wrong: " + "; ".join(problems))
    url = demo.config["manifest_url"]
    fetch = logged_milliseconds(demo, "NetQueue: Starting net action " + url,
                                "NetQueue: Action finished: " + url)
    return milliseconds(recorded_time(time_file) - started), fetch


def timed_curl(demo, authorities="trust.pem"):
    """Milliseconds curl takes to fetch the product manifest, trusting the
    authorities the bootstrap trusts (the system's and the test authority)
    or those of another file of the demonstration's authority folder."""
    command = ["curl", "-s", "--fail", "-o", "/dev/null",
               "--cacert", os.path.join(demo.config["ca"], authorities),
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
        to_core, fetch, curl, curl_one_authority = [], [], [], []
        for _ in range(starts):
            core_time, fetch_time = timed_start(demo, time_file, core)
            to_core.append(core_time)
            fetch.append(fetch_time)
            curl.append(timed_curl(demo))
            curl_one_authority.append(timed_curl(demo, "ca.pem"))
    except RuntimeError as error:
        print("start_benchmark.py: %s" % error, file=sys.stderr)
        return 1
    finally:
        demo.stop_backend()
    print(describe("start to RunLauncher, nothing due", to_core))
    print(describe("  of it the product manifest's request (launcher log)", fetch))
    print(describe("curl fetching the product manifest once", curl))
    print(describe("  the same trusting only the test authority", curl_one_authority))
    print("start to RunLauncher: %.2f times curl's time" %
          (statistics.median(to_core) / statistics.median(curl)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
