#!/usr/bin/env bash
# The main job: what a user of the bootstrap sees on a first start, against a
# distribution backend made and served on this machine (nothing is fetched
# from the internet).
#
# Installs what is needed, builds the demonstration (its own build folder,
# build-demo/, configured for the local backend; the product's build and its
# defaults are left alone), writes the backend, serves it with nginx on
# 127.0.0.1 over HTTPS, lays out the application bundle in the demo folder
# (demo/; HOME, XDG_DATA_HOME and TMPDIR point inside it) and shows three
# starts: the first installs the launcher core and the runtime through the
# updater and relaunches, the second finds nothing due, the third follows a
# new core published by the backend. Exits with 0 only when every step did
# what it should; the last lines say where the logs are.
#
#   scripts/run.sh            BRENIK_DEMO_PORT (default 47443) fixes the port
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BRENIK_DEMO_BUILD:-build-demo}
demo=${BRENIK_DEMO_FOLDER:-demo}
scripts/install-deps.sh
scripts/demo/build.sh "$build"
# The demonstration stops its server itself; this also covers an interrupted
# run.
trap 'scripts/backend/nginx.sh stop "$demo/backend/nginx" >/dev/null 2>&1 || true' EXIT
python3 scripts/demo/demo.py run "$build" "$demo"
