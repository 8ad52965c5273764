#!/usr/bin/env bash
# Installs what is needed, builds everything and starts the bootstrap.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/application/bootstrap ]; then
  exec build/application/bootstrap "$@"
fi
echo "The libraries are built; the bootstrap executable is not built yet."
