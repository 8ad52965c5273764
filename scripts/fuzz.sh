#!/usr/bin/env bash
# Builds every libFuzzer target of tests/fuzz/ with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer): a CMake tree configured with
# BRENIK_BUILD_FUZZERS, whose targets tests/fuzz/CMakeLists.txt declares.
# Then replays each target's saved regression inputs and fuzzes each for
# FUZZ_SECONDS (default 30), the targets side by side. Fails on any crash,
# sanitizer report or timeout; a new crashing input is copied into the
# target's regressions/ folder to be kept.
#
# A target is a folder tests/fuzz/<name>/ holding:
#   <name>_fuzzer.cpp  the entry point (LLVMFuzzerTestOneInput)
#   <name>.dict        optional: a libFuzzer dictionary
#   corpus/            optional: seed inputs
#   make_corpus        optional: an executable that writes further seed
#                      inputs into the folder given as its argument
#   regressions/       optional: inputs that once failed, replayed first
#
# Usage: scripts/fuzz.sh [build-dir] [target...]   (default: build-fuzz, all)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-build-fuzz}
shift || true
seconds=${FUZZ_SECONDS:-30}
cxx=${FUZZ_CXX:-clang++-14}
cc=${FUZZ_CC:-clang-14}
jobs=${BRENIK_JOBS:-$(nproc)}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/tests/fuzz/*/; do targets+=("$(basename "$dir")"); done
fi

# Replays the kept inputs, then fuzzes; prints the outcome into $out/<name>.log.
run_target() {
  local name=$1 dir="$root/tests/fuzz/$1" fuzzer="$out/${1}_fuzzer"
  local work status=0 flags=() artifact
  work=$(mktemp -d)
  mkdir -p "$work/corpus" "$work/artifacts"
  [ -f "$dir/$name.dict" ] && flags+=(-dict="$dir/$name.dict")
  local regressions=("$dir"/regressions/*)
  if [ -e "${regressions[0]}" ]; then
    echo "== $name: replaying ${#regressions[@]} regression inputs"
    "$fuzzer" -timeout=10 -rss_limit_mb=2048 "${regressions[@]}" || status=$?
  fi
  if [ "$status" -eq 0 ]; then
    echo "== $name: fuzzing for ${seconds}s"
    local seeds=()
    [ -d "$dir/corpus" ] && seeds+=("$dir/corpus")
    if [ -x "$dir/make_corpus" ]; then
      mkdir -p "$work/made"
      "$dir/make_corpus" "$work/made" || status=$?
      seeds+=("$work/made")
    fi
    "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      "${flags[@]}" -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
      "$work/corpus" "${seeds[@]}" || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    mkdir -p "$dir/regressions"
    for artifact in "$work"/artifacts/*; do
      [ -e "$artifact" ] || continue
      cp "$artifact" "$dir/regressions/"
      echo "kept $(basename "$artifact") in tests/fuzz/$name/regressions/"
    done
  fi
  rm -rf "$work"
  return "$status"
}

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
mkdir -p "$out"

echo "== building the fuzz targets: ${targets[*]}"
cmake -S "$root" -B "$out" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENIK_BUILD_FUZZERS=ON -DBRENIK_BUILD_TESTS=OFF \
  -DBRENIK_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$out" -j "$jobs" --target "${targets[@]/%/_fuzzer}"

pids=()
for name in "${targets[@]}"; do
  run_target "$name" >"$out/$name.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz target ${targets[$i]}: passed"
  else
    echo "fuzz target ${targets[$i]}: FAILED; its output:" >&2
    tail -n 60 "$out/${targets[$i]}.log" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzzing passed"
