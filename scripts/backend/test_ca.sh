#!/usr/bin/env bash
# Makes a test certificate authority with openssl in FOLDER (ca.key, ca.pem),
# unless one is there already, and issues server certificates from it.
#
#   scripts/backend/test_ca.sh authority FOLDER
#   scripts/backend/test_ca.sh server FOLDER OUT_PREFIX
#       writes OUT_PREFIX.key and OUT_PREFIX.pem, valid for 127.0.0.1 and
#       localhost, signed by the authority in FOLDER
#
# The keys are for local tests only: nothing outside this machine is ever
# asked to trust them. Certificates are valid for 30 days.
set -euo pipefail

die() { echo "test_ca.sh: $*" >&2; exit 1; }

write_config() {
  cat >"$1" <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Brenik Demo Test Authority
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
}

authority() {
  local dir=$1
  mkdir -p "$dir"
  [ -s "$dir/ca.pem" ] && [ -s "$dir/ca.key" ] && return 0
  write_config "$dir/openssl.cnf"
  (umask 077 && openssl req -x509 -config "$dir/openssl.cnf" -extensions ca_ext \
    -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$dir/ca.key" \
    -days 30 -out "$dir/ca.pem" 2>"$dir/openssl.log") || die "openssl failed, see $dir/openssl.log"
}

server() {
  local dir=$1 out=$2
  [ -s "$dir/ca.pem" ] || die "no authority in $dir"
  write_config "$dir/openssl.cnf"
  (umask 077 && openssl req -config "$dir/openssl.cnf" -subj /CN=127.0.0.1 \
    -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$out.key" -out "$out.csr" \
    2>>"$dir/openssl.log") || die "openssl failed, see $dir/openssl.log"
  openssl x509 -req -in "$out.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -set_serial "0x$(openssl rand -hex 8)" -days 30 -extfile "$dir/openssl.cnf" \
    -extensions server_ext -out "$out.pem" 2>>"$dir/openssl.log" \
    || die "openssl failed, see $dir/openssl.log"
  rm -f "$out.csr"
}

case "${1:-}" in
  authority) [ $# -eq 2 ] || die "usage: test_ca.sh authority FOLDER"; authority "$2" ;;
  server) [ $# -eq 3 ] || die "usage: test_ca.sh server FOLDER OUT_PREFIX"; server "$2" "$3" ;;
  *) die "usage: test_ca.sh authority FOLDER | server FOLDER OUT_PREFIX" ;;
esac
