#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config clang
  libcurl4-openssl-dev libjsoncpp-dev lzma-dev libutfcpp-dev
  libhowardhinnant-date-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
  openssl python3 curl xz-utils
  # the local backend of the demonstration, the whole-product tests and
  # benchmarks/update/run_update_benchmark.sh
  nginx-light
  # the network of their own each whole-product case runs in
  # (tests/e2e/own_network.py)
  iproute2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
