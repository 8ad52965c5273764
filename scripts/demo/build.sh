#!/usr/bin/env bash
# Builds the demonstration in a build folder of its own, apart from the
# product's build and its defaults:
#
#   scripts/demo/build.sh OUT [cmake options...]
#
# OUT/cmake is the CMake build folder (the product's libraries, without the
# tests), configured for a local backend on 127.0.0.1 whose port is fixed
# here, at build time: BRENIK_DEMO_PORT, default 47443. Its target
# brenik_demo (scripts/demo/CMakeLists.txt) lays the demonstration out in OUT:
# OUT/out (the bundles, cores, runtime and demo.json) and OUT/ca. Further
# arguments go to CMake (such as -DBRENIK_SANITIZE=address,undefined).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 1 ] || { echo "usage: scripts/demo/build.sh OUT [cmake options...]" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
shift
port=${BRENIK_DEMO_PORT:-47443}
jobs=${BRENIK_DEMO_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}

cmake -S "$root" -B "$out/cmake" -DBRENIK_WERROR=ON -DBRENIK_BUILD_TESTS=OFF \
  -DBRENIK_BUILD_BENCHMARKS=OFF -DBRENIK_BUILD_DEMO=ON -DBRENIK_DEMO_PORT="$port" \
  -DBRENIK_DEMO_DIR="$out" "$@" >/dev/null
cmake --build "$out/cmake" -j "$jobs" --target brenik_demo
