#!/usr/bin/env bash
# Builds what the demonstration and the whole-product tests install: the
# bootstrap and its updater configured for a local backend, laid out as
# application bundles in two versions (the second for a self-update), two
# versions of a demo launcher core and a demo Java runtime.
#
#   scripts/demo/build.sh OUT [cmake options...]
#
# OUT is a folder of its own, apart from the product's build: OUT/cmake is
# the CMake build folder, configured with
#   - the manifest URL https://127.0.0.1:<port>/v1/products/launcher/<id>/mac-os.json
#     (the port is fixed here, at build time: BRENIK_DEMO_PORT, default 47443),
#   - OUT/ca/trust.pem as the certificate authorities the requests trust: the
#     system's bundle with a test authority (made once by openssl in OUT/ca)
#     appended, so the local backend is trusted and checked like any other.
# Further arguments go to CMake (such as -DBRENIK_SANITIZE=address,undefined).
#
# Results in OUT/out: bundle-<version>/Verdane Launcher.app, core-<version>/
# (a launcher component folder), jre/ (a Java runtime folder) and demo.json,
# which names the port, the URLs and the versions.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 1 ] || { echo "usage: scripts/demo/build.sh OUT [cmake options...]" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
shift
port=${BRENIK_DEMO_PORT:-47443}
jobs=${BRENIK_DEMO_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
versions=(1 2)
cores=(1.0 1.1)
runtime_version=17.0.9
bundle_name="Verdane Launcher.app"
updater_folder="Contents/Verdane Updater.app/Contents/MacOS"
manifest_id=$(printf 'verdane demo backend' | sha1sum | cut -c1-40)
base_url="https://127.0.0.1:$port"
manifest_url="$base_url/v1/products/launcher/$manifest_id/mac-os.json"
# A make of an outer build must not hand its job slots to this one.
unset MAKEFLAGS MFLAGS MAKELEVEL

"$root/scripts/backend/test_ca.sh" authority "$out/ca"
system_bundle=/etc/ssl/certs/ca-certificates.crt
{ [ -f "$system_bundle" ] && cat "$system_bundle"; cat "$out/ca/ca.pem"; } >"$out/ca/trust.pem.new"
mv "$out/ca/trust.pem.new" "$out/ca/trust.pem"

mkdir -p "$out/out"
plist() {  # name executable version
  cat <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleName</key><string>$1</string>
  <key>CFBundleExecutable</key><string>$2</string>
  <key>CFBundleVersion</key><string>$3</string>
</dict>
</plist>
EOF
}

# One CMake build folder serves both versions: only the build configuration
# record changes between them, so the second one relinks two programs.
for version in "${versions[@]}"; do
  echo "== demo build: bootstrap version $version (port $port)"
  cmake -S "$root" -B "$out/cmake" -DBRENIK_WERROR=ON -DBRENIK_BUILD_TESTS=OFF \
    -DBRENIK_BUILD_BENCHMARKS=OFF -DBRENIK_BOOTSTRAP_VERSION="$version" \
    -DBRENIK_MANIFEST_URL="$manifest_url" -DBRENIK_CA_BUNDLE="$out/ca/trust.pem" "$@" >/dev/null
  cmake --build "$out/cmake" -j "$jobs" --target bootstrap nativeUpdater
  bundle="$out/out/bundle-$version/$bundle_name"
  rm -rf "$out/out/bundle-$version"
  mkdir -p "$bundle/Contents/MacOS" "$bundle/$updater_folder" "$bundle/Contents/Resources"
  # Without their debugging sections, as a shipped bundle is: the symbols
  # stay for readable stack traces.
  strip --strip-debug -o "$bundle/Contents/MacOS/bootstrap" "$out/cmake/application/bootstrap"
  strip --strip-debug -o "$bundle/$updater_folder/nativeUpdater" "$out/cmake/application/nativeUpdater"
  plist "Verdane Launcher" bootstrap "$version" >"$bundle/Contents/Info.plist"
  plist "Verdane Updater" nativeUpdater "$version" >"$bundle/Contents/Verdane Updater.app/Contents/Info.plist"
  printf 'Verdane launcher bootstrap, demonstration build %s.\n' "$version" \
    >"$bundle/Contents/Resources/About.txt"
done

cc=${CC:-cc}
for core in "${cores[@]}"; do
  folder="$out/out/core-$core/launcher.bundle/Contents"
  rm -rf "$out/out/core-$core"
  mkdir -p "$folder/MacOS" "$folder/Resources"
  "$cc" -std=c11 -O2 -fPIC -shared -Wall -Wextra -Werror \
    -DTEST_CORE_GREETING="\"Hello from the Verdane launcher core $core\"" \
    "$root/tests/support/launcher_core/test_core.c" -o "$folder/MacOS/launcher"
  plist "Verdane launcher core" launcher "$core" >"$folder/Info.plist"
  # A resource every core version shares, so that an update of the core
  # leaves it in place.
  python3 -c 'import sys; sys.stdout.write("".join("greeting line %05d of the demo core\n" % i for i in range(4000)))' \
    >"$folder/Resources/greetings.txt"
done

jre="$out/out/jre/jre.bundle/Contents"
rm -rf "$out/out/jre"
mkdir -p "$jre/Home/bin" "$jre/Home/lib" "$jre/MacOS"
cat >"$jre/Home/bin/java" <<EOF
#!/bin/sh
echo "Demo Java runtime $runtime_version"
EOF
chmod 755 "$jre/Home/bin/java"
printf 'JAVA_VERSION="%s"\n' "$runtime_version" >"$jre/Home/release"
python3 -c 'import sys; sys.stdout.write("".join("module %06d java.base\n" % i for i in range(20000)))' \
  >"$jre/Home/lib/modules"
head -c 4096 /dev/zero | tr '\0' 'j' >"$jre/Home/lib/libjli.dylib"
ln -s ../Home/lib/libjli.dylib "$jre/MacOS/libjli.dylib"
plist "Demo Java runtime" java "$runtime_version" >"$jre/Info.plist"

# Compressing the bundles' programs takes a while: done once here, so that
# publishing a backend later takes the streams from the cache. Streams of
# contents no longer built are dropped.
stamp="$out/lzma-cache.stamp"
: >"$stamp"
warm=(--component jre 0 "$out/out/jre")
for version in "${versions[@]}"; do warm+=(--component "b$version" 0 "$out/out/bundle-$version"); done
for core in "${cores[@]}"; do warm+=(--component "c$core" 0 "$out/out/core-$core"); done
python3 "$root/tools/make_backend.py" --out "$out/warm-backend" --base-url https://127.0.0.1 \
  --manifest-url "$manifest_url" --lzma-cache "$out/lzma-cache" "${warm[@]}"
rm -rf "$out/warm-backend"
find "$out/lzma-cache" -type f ! -newer "$stamp" -delete
rm -f "$stamp"

python3 - "$out/out/demo.json" <<EOF
import json, sys
json.dump({
    "port": $port,
    "base_url": "$base_url",
    "manifest_url": "$manifest_url",
    "ca": "$out/ca",
    "bundle_name": "$bundle_name",
    "bootstrap_versions": "${versions[*]}".split(),
    "core_versions": "${cores[*]}".split(),
    "runtime_version": "$runtime_version",
}, open(sys.argv[1], "w"), indent=1)
EOF
echo "== demo build ready in $out/out"
