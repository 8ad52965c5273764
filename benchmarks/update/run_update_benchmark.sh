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
# python3, and the build's update_benchmark.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
driver="$build/benchmarks/update_benchmark"
[ -x "$driver" ] || { echo "missing $driver: build the update_benchmark target" >&2; exit 1; }
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || {
  echo "nginx is missing: apt-get install nginx-light" >&2; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d "${TMPDIR:-/tmp}/update-benchmark.XXXXXX")
# nginx workers run as an unprivileged user and must read the served tree.
chmod 0755 "$work"
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A test authority and a server certificate for 127.0.0.1.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=update benchmark CA" \
  -keyout "$work/ca.key" -out "$work/ca.pem" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$work/server.key" -out "$work/server.csr" >/dev/null 2>&1
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$work/ext.cnf"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -days 2 -extfile "$work/ext.cnf" -out "$work/server.pem" >/dev/null 2>&1

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base="https://127.0.0.1:$port"
mkdir -p "$work/nginx/logs" "$work/www"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $work/server.pem;
    ssl_certificate_key $work/server.key;
    root $work/www;
  }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do
  curl -s --cacert "$work/ca.pem" -o /dev/null "$base/" && break || sleep 0.1
done

echo "== full install: 2,000 files"
python3 "$here/make_release.py" --out "$work/www/install" --files 2000 --base-url "$base/install"
sha1=$(cat "$work/www/install/release.sha1")
du -sh "$work/www/install/objects" | sed 's/^/served objects: /'
mkdir -p "$work/www/install/curl"
TIMEFORMAT="curl --parallel --parallel-max 6: seconds=%3R"
time curl -s --fail --parallel --parallel-max 6 --cacert "$work/ca.pem" -K "$work/www/install/curl.config" 2>/dev/null || echo "curl failed: $?"
du -sh "$work/www/install/curl" | sed 's/^/fetched by curl: /'
"$driver" fetch "$work/www/install/curl.config" - - - "$work/ca.pem"
"$driver" install "$base/install/release.json" "$sha1" "$work/install-target" "$work/install-staging" \
  "$work/ca.pem" || echo "update_benchmark install failed: $?"

echo "== no-op run: 5,000 files"
python3 "$here/make_release.py" --out "$work/www/noop" --files 5000 --small --seed 2 \
  --base-url "$base/noop"
sha1=$(cat "$work/www/noop/release.sha1")
"$driver" noop "$base/noop/release.json" "$sha1" "$work/noop-target" "$work/noop-staging" \
  "$work/ca.pem" 5
