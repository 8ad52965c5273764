#!/usr/bin/env bash
# Builds the request-queue, thread-pool, report-client and update-engine tests under
# ThreadSanitizer (in build-tsan) and runs every test binary of
# tests/common/{net,threadpool,utils,ferrow}. Fails on the first data race or
# lock-order inversion that ThreadSanitizer reports.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-tsan
jobs=${BRENIK_JOBS:-$(nproc)}
folders=(net threadpool utils ferrow)

cmake -S . -B "$dir" -DBRENIK_WERROR=ON -DBRENIK_SANITIZE=thread \
  -DCMAKE_BUILD_TYPE=Debug -DBRENIK_BUILD_BENCHMARKS=OFF >/dev/null

# The binaries the test folders make (see cmake/BrenikModule.cmake): one
# for the folder's *_test.cpp files, one per *_isolated_test.cpp.
binaries=()
for folder in "${folders[@]}"; do
  shared=no
  for file in tests/common/"$folder"/*_test.cpp; do
    [ -e "$file" ] || continue
    base=$(basename "$file" .cpp)
    case "$base" in
      *_isolated_test) binaries+=("common_${folder}_${base}") ;;
      *) shared=yes ;;
    esac
  done
  if [ "$shared" = yes ]; then binaries+=("common_${folder}_tests"); fi
done

cmake --build "$dir" -j "$jobs" --target "${binaries[@]}"

export BRENIK_TEST_SOURCE_DIR="$PWD/tests"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
for binary in "${binaries[@]}"; do
  echo "== $binary (ThreadSanitizer)"
  "$dir/tests/$binary" --gtest_brief=1
done
