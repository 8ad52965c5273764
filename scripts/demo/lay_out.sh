#!/usr/bin/env bash
# Lays out what the demonstration and the whole-product tests install, from
# programs this tree built (scripts/demo/CMakeLists.txt runs it):
#
#   scripts/demo/lay_out.sh OUT PORT MANIFEST_URL
#       --bundle VERSION BOOTSTRAP UPDATER ...   the programs of a bundle version
#       --core VERSION LIBRARY ...               a demo launcher core's library
#
# Makes the test authority once in OUT/ca (by openssl) and OUT/ca/trust.pem,
# the system's bundle with it appended, which the programs were configured to
# trust. Results in OUT/out: bundle-<version>/Verdane Launcher.app,
# core-<version>/ (a launcher component folder), jre/ (a Java runtime folder)
# and demo.json, which names the port, the URLs and the versions; it is
# written last.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
usage="usage: scripts/demo/lay_out.sh OUT PORT MANIFEST_URL [--bundle V BOOTSTRAP UPDATER]... [--core V LIBRARY]..."
[ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
port=$2
manifest_url=$3
shift 3
versions=()
bootstraps=()
updaters=()
cores=()
core_libraries=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bundle)
      [ $# -ge 4 ] || { echo "$usage" >&2; exit 2; }
      versions+=("$2"); bootstraps+=("$3"); updaters+=("$4"); shift 4 ;;
    --core)
      [ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
      cores+=("$2"); core_libraries+=("$3"); shift 3 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
runtime_version=17.0.9
bundle_name="Verdane Launcher.app"
updater_folder="Contents/Verdane Updater.app/Contents/MacOS"
base_url="https://127.0.0.1:$port"
rm -f "$out/out/demo.json"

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

for i in "${!versions[@]}"; do
  version=${versions[$i]}
  bundle="$out/out/bundle-$version/$bundle_name"
  rm -rf "$out/out/bundle-$version"
  mkdir -p "$bundle/Contents/MacOS" "$bundle/$updater_folder" "$bundle/Contents/Resources"
  # Without their debugging sections, as a shipped bundle is: the symbols
  # stay for readable stack traces.
  strip --strip-debug -o "$bundle/Contents/MacOS/bootstrap" "${bootstraps[$i]}"
  strip --strip-debug -o "$bundle/$updater_folder/nativeUpdater" "${updaters[$i]}"
  plist "Verdane Launcher" bootstrap "$version" >"$bundle/Contents/Info.plist"
  plist "Verdane Updater" nativeUpdater "$version" >"$bundle/Contents/Verdane Updater.app/Contents/Info.plist"
  printf 'Verdane launcher bootstrap, demonstration build %s.\n' "$version" \
    >"$bundle/Contents/Resources/About.txt"
done

for i in "${!cores[@]}"; do
  core=${cores[$i]}
  folder="$out/out/core-$core/launcher.bundle/Contents"
  rm -rf "$out/out/core-$core"
  mkdir -p "$folder/MacOS" "$folder/Resources"
  cp "${core_libraries[$i]}" "$folder/MacOS/launcher"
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
# contents no longer built are dropped. The folders go through the
# generator's Backend, which stores them and publishes nothing: no component
# name is needed.
stamp="$out/lzma-cache.stamp"
: >"$stamp"
warm=("$out/out/jre")
for version in "${versions[@]}"; do warm+=("$out/out/bundle-$version"); done
for core in "${cores[@]}"; do warm+=("$out/out/core-$core"); done
python3 - "$root/tools" "$out/warm-backend" "$manifest_url" "$out/lzma-cache" "${warm[@]}" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
import make_backend
out, manifest_url, cache, folders = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
backend = make_backend.Backend(out, "https://127.0.0.1", manifest_url, lzma_cache=cache)
for folder in folders:
    backend.release_of_folder(folder)
EOF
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
echo "== demonstration laid out in $out/out"
