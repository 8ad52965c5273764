#!/usr/bin/env bash
# Serves a backend folder over HTTPS on 127.0.0.1 with Debian's nginx-light:
# a generated configuration, a server certificate from the test authority,
# every request in an access log.
#
#   scripts/backend/nginx.sh start STATE ROOT PORT CA_FOLDER [LIMIT_RATE]
#       STATE      folder of this server's files (configuration, pid, logs,
#                  certificate); made when missing
#       ROOT       the folder served
#       PORT       a port number, or "free" for one the system picks
#       CA_FOLDER  the test authority (scripts/backend/test_ca.sh)
#       LIMIT_RATE optional nginx rate limit for /objects/ (such as 64k), so
#                  that downloads take long enough to interrupt
#     Prints the port once nginx answers; fails (and leaves nothing running)
#     when the port is taken or nginx does not come up within 10 s.
#   scripts/backend/nginx.sh stop STATE
#       stops the server started with STATE; nothing when none runs
#   scripts/backend/nginx.sh --help
#       prints this text; wrong arguments print it to standard error and
#       exit with 2
#
# STATE/access.log holds one line per request: status, method, path, bytes.
# NGINX_WORKERS sets the number of worker processes (default 1).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

die() { echo "nginx.sh: $*" >&2; exit 1; }

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

port_taken() {
  python3 - "$1" <<'EOF'
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(0)
sys.exit(1)
EOF
}

write_config() {
  local state=$1 root=$2 port=$3 rate=$4
  local user_line="" rate_line=""
  # The served folders may be private to this user: the workers run as the
  # user who starts nginx (root in the tests) instead of nobody.
  [ "$(id -u)" -eq 0 ] && user_line="user root root;"
  [ -n "$rate" ] && rate_line="limit_rate $rate;"
  cat >"$state/nginx.conf" <<EOF
$user_line
worker_processes ${NGINX_WORKERS:-1};
daemon on;
pid $state/nginx.pid;
error_log $state/error.log info;
events { worker_connections 256; }
http {
  log_format paths '\$status \$request_method \$uri \$body_bytes_sent';
  access_log $state/access.log paths;
  client_body_temp_path $state/tmp/body;
  proxy_temp_path $state/tmp/proxy;
  fastcgi_temp_path $state/tmp/fastcgi;
  uwsgi_temp_path $state/tmp/uwsgi;
  scgi_temp_path $state/tmp/scgi;
  default_type application/octet-stream;
  types { application/json json; }
  sendfile on;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $state/server.pem;
    ssl_certificate_key $state/server.key;
    root $root;
    autoindex off;
    location / { try_files \$uri =404; }
    location /objects/ { try_files \$uri =404; $rate_line }
  }
}
EOF
}

stop() {
  local state=$1 pid
  [ -s "$state/nginx.pid" ] || return 0
  pid=$(cat "$state/nginx.pid")
  if kill -0 "$pid" 2>/dev/null; then
    kill -QUIT "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$state/nginx.pid"
}

start() {
  local state=$1 root=$2 port=$3 ca=$4 rate=${5:-}
  command -v nginx >/dev/null || die "nginx is not installed (scripts/install-deps.sh)"
  [ -d "$root" ] || die "no folder to serve: $root"
  [ -s "$ca/ca.pem" ] || die "no test authority in $ca (make one: scripts/backend/test_ca.sh authority $ca)"
  mkdir -p "$state/tmp"
  state=$(cd "$state" && pwd)
  root=$(cd "$root" && pwd)
  stop "$state"
  [ "$port" = free ] && port=$(free_port)
  port_taken "$port" && die "port $port on 127.0.0.1 is in use"
  "$here/test_ca.sh" server "$ca" "$state/server"
  write_config "$state" "$root" "$port" "$rate"
  : >"$state/access.log"
  nginx -p "$state" -e "$state/error.log" -c "$state/nginx.conf" \
    || die "nginx did not start, see $state/error.log"
  for _ in $(seq 200); do
    if curl -s -o /dev/null --cacert "$ca/ca.pem" "https://127.0.0.1:$port/"; then
      echo "$port"
      return 0
    fi
    sleep 0.05
  done
  stop "$state"
  die "nginx does not answer on port $port, see $state/error.log"
}

# The comment at the top of this file.
usage() {
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
}

wrong_arguments() {
  { echo "nginx.sh: wrong arguments: $*"; echo; usage; } >&2
  exit 2
}

case "${1:-}" in
  start) [ $# -ge 5 ] && [ $# -le 6 ] || wrong_arguments "$@"
         [[ $4 =~ ^[0-9]+$ || $4 = free ]] || wrong_arguments "$@"
         shift; start "$@" ;;
  stop) [ $# -eq 2 ] || wrong_arguments "$@"
        stop "$2" ;;
  -h|--help) usage ;;
  *) wrong_arguments "$@" ;;
esac
