#!/usr/bin/env bash
# Builds every libFuzzer target under tests/fuzz/ with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer), replays each target's saved
# regression inputs, then fuzzes each for FUZZ_SECONDS (default 30), the
# targets side by side. Fails on any crash, sanitizer report or timeout; a
# new crashing input is copied into the target's regressions/ folder to be
# kept.
#
# A target is a folder tests/fuzz/<name>/ holding:
#   <name>_fuzzer.cpp  the entry point (LLVMFuzzerTestOneInput)
#   sources            the library sources it needs, one glob a line,
#                      relative to the repository root, or absolute when it
#                      starts with "/" (.c or .cpp)
#   packages           optional: pkg-config names it compiles and links with
#   defines            optional: -D (or -I) flags, one a line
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

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/tests/fuzz/*/; do targets+=("$(basename "$dir")"); done
fi

instrument=(-fsanitize=fuzzer-no-link,address,undefined)
base_flags=(-g -O1 -fno-omit-frame-pointer -fno-sanitize-recover=all
            -I"$root/common/src" -I"$root/tests")

lines_of() { [ -f "$1" ] && grep -v '^[[:space:]]*\(#\|$\)' "$1" || true; }

# Compiles the target's sources (in parallel) and links them with its entry
# point.
build_target() {
  local name=$1 dir="$root/tests/fuzz/$1" obj_dir="$out/obj/$1"
  local packages defines pattern src obj pids=() objects=()
  mkdir -p "$obj_dir"
  read -r -a packages <<<"$(lines_of "$dir/packages" | tr '\n' ' ')"
  read -r -a defines <<<"$(lines_of "$dir/defines" | tr '\n' ' ')"
  local pkg_cflags=() pkg_libs=()
  if [ ${#packages[@]} -gt 0 ]; then
    read -r -a pkg_cflags <<<"$(pkg-config --cflags "${packages[@]}")"
    read -r -a pkg_libs <<<"$(pkg-config --libs "${packages[@]}")"
  fi
  while read -r pattern; do
    [ -n "$pattern" ] || continue
    [ "${pattern:0:1}" = / ] || pattern="$root/$pattern"
    for src in $pattern; do
      [ -e "$src" ] || { echo "fuzz target $name: no source matches $pattern" >&2; return 1; }
      obj="$obj_dir/$(echo "${src#"$root"/}" | sed 's|^/||' | tr '/' '_').o"
      objects+=("$obj")
      case "$src" in
        *.c) "$cc" "${base_flags[@]}" "${instrument[@]}" "${defines[@]}" "${pkg_cflags[@]}" -w -c "$src" -o "$obj" & ;;
        *) "$cxx" -std=c++17 "${base_flags[@]}" "${instrument[@]}" "${defines[@]}" "${pkg_cflags[@]}" -c "$src" -o "$obj" & ;;
      esac
      pids+=($!)
    done
  done < <(lines_of "$dir/sources")
  local pid
  for pid in "${pids[@]}"; do wait "$pid"; done
  # An archive, so that only the objects the entry point uses are linked.
  rm -f "$obj_dir/lib$name.a"
  ar rcs "$obj_dir/lib$name.a" "${objects[@]}"
  "$cxx" -std=c++17 "${base_flags[@]}" -fsanitize=fuzzer,address,undefined "${defines[@]}" \
    "${pkg_cflags[@]}" "$dir/${name}_fuzzer.cpp" "$obj_dir/lib$name.a" -o "$out/${name}_fuzzer" \
    "${pkg_libs[@]}" -pthread
}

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

for name in "${targets[@]}"; do
  echo "== building fuzz target $name"
  build_target "$name"
done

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
