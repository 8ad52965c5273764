#!/usr/bin/env bash
# The update run against a real web server (nginx-light on 127.0.0.1, with a
# generated configuration and a certificate from a test authority made here):
#   1. a full install of 2,000 files (mixed sizes, some LZMA) against
#      curl --parallel --parallel-max 6 fetching the same objects, with the
#      run's peak resident memory;
#   2. a run on a current folder of 5,000 files against a plain inspection
#      of that folder.
#
#   benchmarks/update/run_update_benchmark.sh [build folder]   (default: build)
#
# Started by hand, never by the tests. Needs nginx-light, openssl, curl,
# python3 (scripts/install-deps.sh installs them), and the build's
# update_benchmark. The server is scripts/backend/nginx.sh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
driver="$build/benchmarks/update_benchmark"
[ -x "$driver" ] || { echo "missing $driver: build the update_benchmark target" >&2; exit 1; }
backend="$here/../../scripts/backend"

work=$(mktemp -d "${TMPDIR:-/tmp}/update-benchmark.XXXXXX")
cleanup() {
  "$backend/nginx.sh" stop "$work/nginx" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server the demonstration uses, with a test authority made here.
"$backend/test_ca.sh" authority "$work/ca"
mkdir -p "$work/www"
port=$(NGINX_WORKERS=2 "$backend/nginx.sh" start "$work/nginx" "$work/www" free "$work/ca")
base="https://127.0.0.1:$port"
ca="$work/ca/ca.pem"

echo "== full install: 2,000 files"
python3 "$here/make_release.py" --out "$work/www/install" --files 2000 --base-url "$base/install"
sha1=$(cat "$work/www/install/release.sha1")
du -sh "$work/www/install/objects" | sed 's/^/served objects: /'
mkdir -p "$work/www/install/curl"
TIMEFORMAT="curl --parallel --parallel-max 6: seconds=%3R"
time curl -s --fail --parallel --parallel-max 6 --cacert "$ca" -K "$work/www/install/curl.config" 2>/dev/null || echo "curl failed: $?"
du -sh "$work/www/install/curl" | sed 's/^/fetched by curl: /'
"$driver" fetch "$work/www/install/curl.config" - - - "$ca"
"$driver" install "$base/install/release.json" "$sha1" "$work/install-target" "$work/install-staging" \
  "$ca" || echo "update_benchmark install failed: $?"

echo "== no-op run: 5,000 files"
python3 "$here/make_release.py" --out "$work/www/noop" --files 5000 --small --seed 2 \
  --base-url "$base/noop"
sha1=$(cat "$work/www/noop/release.sha1")
"$driver" noop "$base/noop/release.json" "$sha1" "$work/noop-target" "$work/noop-staging" \
  "$ca" 5
