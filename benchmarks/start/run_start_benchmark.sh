#!/usr/bin/env bash
# A start of the bundle when nothing is due, against curl: the time from
# starting the bootstrap to the launcher core's RunLauncher (the demo core's
# record of the call) and the time curl takes to fetch the same product
# manifest over HTTPS once, medians of 20 each, and their ratio.
#
#   benchmarks/start/run_start_benchmark.sh [build folder] [starts]
#       (defaults: build, 20)
#
# Uses the demonstration a build with the tests lays out (its BRENIK_DEMO_DIR,
# the whole-product tests' programs and cores) and serves its backend with
# nginx-light on 127.0.0.1 on the demonstration's port, so not while that
# build's whole-product tests run (the demonstration's own build,
# scripts/demo/build.sh OUT, serves too: pass OUT/cmake). The bundle, HOME, XDG_DATA_HOME and TMPDIR
# are in a temporary folder, removed at the end with the server stopped.
# Started by hand, never by the tests. Needs nginx-light, openssl, curl and
# python3 (scripts/install-deps.sh installs them).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
starts=${2:-20}
demo_dir=$(sed -n 's/^BRENIK_DEMO_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -f "$demo_dir/out/demo.json" ] || {
  echo "no demonstration laid out in '$demo_dir': build the brenik_demo target of $build" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/start-benchmark.XXXXXX")
cleanup() {
  "$here/../../scripts/backend/nginx.sh" stop "$work/demo/backend/nginx" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 "$here/start_benchmark.py" "$demo_dir" "$work/demo" "$starts"
