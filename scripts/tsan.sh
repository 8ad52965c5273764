#!/usr/bin/env bash
# Builds the tests of the threaded parts under ThreadSanitizer (in build-tsan):
# the request queue, the thread pool, the report client, the update engine and
# the update run, and runs every test binary of their folders under tests/.
# Fails on the first data race or lock-order inversion that ThreadSanitizer
# reports.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-tsan
jobs=${BRENIK_JOBS:-$(nproc)}
folders=(common/net common/threadpool common/utils common/ferrow application/tasks)

cmake -S . -B "$dir" -DBRENIK_WERROR=ON -DBRENIK_SANITIZE=thread \
  -DCMAKE_BUILD_TYPE=Debug -DBRENIK_BUILD_BENCHMARKS=OFF >/dev/null

# The binaries the test folders make (see cmake/BrenikModule.cmake): one
# for the folder's *_test.cpp files, one per *_isolated_test.cpp.
binaries=()
for folder in "${folders[@]}"; do
  name=${folder//\//_}
  shared=no
  for file in tests/"$folder"/*_test.cpp; do
    [ -e "$file" ] || continue
    base=$(basename "$file" .cpp)
    case "$base" in
      *_isolated_test) binaries+=("${name}_${base}") ;;
      *) shared=yes ;;
    esac
  done
  if [ "$shared" = yes ]; then binaries+=("${name}_tests"); fi
done

cmake --build "$dir" -j "$jobs" --target "${binaries[@]}"

export BRENIK_TEST_SOURCE_DIR="$PWD/tests"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
for binary in "${binaries[@]}"; do
  echo "== $binary (ThreadSanitizer)"
  "$dir/tests/$binary" --gtest_brief=1
done
