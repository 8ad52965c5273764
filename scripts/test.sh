#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in a plain
# build, once under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# threaded parts (request queue, thread pool, report client) under
# ThreadSanitizer; then the
# fuzz targets under tests/fuzz/ run for a bounded time each.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
passed=0
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DBRENIK_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 | tee "$dir/ctest.log"
  local count
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log")
  passed=$((passed + ${count:-0}))
}

echo "== plain build"
run_suite build
echo "== address and undefined-behaviour sanitizers"
run_suite build-asan -DBRENIK_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug -DBRENIK_BUILD_BENCHMARKS=OFF
echo "== thread sanitizer (request queue, thread pool, report client, update engine, update run)"
scripts/tsan.sh
echo "== fuzz targets (libFuzzer, ASan, UBSan), each for a bounded time"
scripts/fuzz.sh build-fuzz
echo "ctest: $passed passed, 0 failed"
