#!/usr/bin/env bash
# Builds the tests of the threaded parts under ThreadSanitizer (in build-tsan):
# the request queue, the thread pool, the report client, the update engine and
# the update run, the tests that tests/CMakeLists.txt labels "threaded", and
# runs them. Fails on any data race or lock-order inversion that
# ThreadSanitizer reports.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-tsan
jobs=${BRENIK_JOBS:-$(nproc)}

cmake -S . -B "$dir" -DBRENIK_WERROR=ON -DBRENIK_SANITIZE=thread \
  -DCMAKE_BUILD_TYPE=Debug -DBRENIK_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target brenik_threaded_tests

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
ctest --test-dir "$dir" -L threaded -j "$jobs" --timeout 300 --output-on-failure
