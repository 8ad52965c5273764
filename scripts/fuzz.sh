#!/usr/bin/env bash
# Builds the JSON reflection fuzz target with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer), replays every saved
# regression input, then fuzzes for FUZZ_SECONDS (default 60) starting from
# the seed corpus. Fails on any crash, sanitizer report or timeout; a new
# crashing input is copied into tests/fuzz/regressions/ to be kept.
#
# Usage: scripts/fuzz.sh [build-dir]   (default: build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
cxx=${FUZZ_CXX:-clang++-14}

mkdir -p "$out/obj"
common=(-std=c++17 -g -O1 -fno-omit-frame-pointer -fno-sanitize-recover=all
        -I"$root/common/src" -I"$root/tests" $(pkg-config --cflags jsoncpp))
instrument=(-fsanitize=fuzzer-no-link,address,undefined)

# The library code the target needs, as archives so that only what is used
# gets linked.
build_archive() {
  local name=$1; shift
  local objects=() pids=() src obj pid
  for src in "$@"; do
    obj="$out/obj/$name-$(basename "${src%.cpp}").o"
    objects+=("$obj")
    "$cxx" "${common[@]}" "${instrument[@]}" -c "$src" -o "$obj" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  rm -f "$out/lib$name.a"
  ar rcs "$out/lib$name.a" "${objects[@]}"
}
build_archive reflection "$root"/common/src/reflection/*.cpp
build_archive util "$root"/common/src/util/*.cpp

fuzzer="$out/json_reflection_fuzzer"
"$cxx" "${common[@]}" -fsanitize=fuzzer,address,undefined \
  "$root/tests/fuzz/json_reflection_fuzzer.cpp" -o "$fuzzer" \
  -L"$out" -lreflection -lutil $(pkg-config --libs jsoncpp) -pthread

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}

regressions=("$root"/tests/fuzz/regressions/*)
if [ -e "${regressions[0]}" ]; then
  echo "== replaying ${#regressions[@]} regression inputs"
  "$fuzzer" -timeout=10 "${regressions[@]}"
fi

echo "== fuzzing for ${seconds}s"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -dict="$root/tests/fuzz/json_reflection.dict" -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" \
  "$work/corpus" "$root/tests/fuzz/corpus" || status=$?
if [ "$status" -ne 0 ]; then
  for artifact in "$work"/artifacts/*; do
    [ -e "$artifact" ] || continue
    cp "$artifact" "$root/tests/fuzz/regressions/"
    echo "kept $(basename "$artifact") in tests/fuzz/regressions/"
  done
  echo "fuzzing failed (status $status)" >&2
  exit "$status"
fi
echo "fuzzing passed"
