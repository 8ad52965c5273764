#!/usr/bin/env python3
"""Writes the static files a distribution backend serves, from a folder per component.

For every component folder it stores each file's content raw and, where that
is smaller, as an LZMA-alone stream (made by `xz --format=lzma`), both named
by the SHA-1 of the stored bytes; then the release manifest (every file,
directory and link of the folder, relative to it) under its own SHA-1; then
the product manifest, one fully rolled-out release per component, at the
path of the bootstrap's manifest URL and at the path the update decision
derives for each further channel.

Layout of the output folder, mirroring the URLs:
  objects/<sha1>                          file contents, LZMA streams and
                                          release manifests
  <path of the manifest URL>              product manifest, channel "release"
  <derived path for channel C>            the same product manifest, channel C
  backend.json                            what was written: per component its
                                          version and release-manifest SHA-1,
                                          and the product-manifest paths

Usage:
  make_backend.py --out DIR --base-url https://127.0.0.1:8443 \\
      --manifest-url https://127.0.0.1:8443/v1/products/launcher/<40 hex>/mac-os.json \\
      [--channel beta ...] [--lzma-cache FOLDER] \\
      --component launcher-core 2 path/to/core [--component NAME VERSION FOLDER ...]

It can also be imported: Backend does the same step by step, so that tests can
publish hand-made or damaged release manifests beside real ones.
"""

import argparse
import datetime
import hashlib
import json
import os
import stat
import subprocess
import sys
import urllib.parse

# The product named in the channel hash (the bootstrap passes this one).
MANIFEST_PRODUCT = "launcher"
RELEASE_CHANNEL = "release"


def sha1_of(data):
    return hashlib.sha1(data).hexdigest()


def lzma_alone(data, cache=None):
    """The LZMA-alone stream of `data`, as xz writes it. With a `cache`
    folder, a stream made once for the same content is taken from there."""
    kept = os.path.join(cache, sha1_of(data) + ".lzma") if cache else None
    if kept and os.path.exists(kept):
        os.utime(kept)  # marks it as still in use
        with open(kept, "rb") as f:
            return f.read()
    done = subprocess.run(["xz", "--format=lzma", "--stdout", "-"], input=data,
                          stdout=subprocess.PIPE, check=True)
    if kept:
        os.makedirs(cache, exist_ok=True)
        with open(kept + ".%d.tmp" % os.getpid(), "wb") as f:
            f.write(done.stdout)
        os.replace(kept + ".%d.tmp" % os.getpid(), kept)
    return done.stdout


def channel_manifest_url(manifest_url, channel, product=MANIFEST_PRODUCT):
    """The product-manifest URL of `channel`, derived from the configured one
    as the update decision derives it: the last folder becomes the SHA-1 of
    product "_" name "_" channel, the file name keeps its stem and becomes
    ".json"."""
    if channel == RELEASE_CHANNEL:
        return manifest_url
    slash = manifest_url.rfind("/")
    dot = manifest_url.rfind(".")
    folder = manifest_url[:slash] if slash >= 0 else manifest_url
    start = slash + 1 if slash >= 0 else 0
    name = manifest_url[start:dot] if dot > slash else manifest_url[start:]
    base_end = folder.rfind("/")
    base = folder[:base_end + 1] if base_end >= 0 else ""
    digest = sha1_of(("%s_%s_%s" % (product, name, channel)).encode())
    return base + digest + "/" + name + ".json"


def url_path(url):
    """The path of `url` relative to the backend's root folder. Refuses a path
    that would leave the folder."""
    path = urllib.parse.urlsplit(url).path
    parts = [p for p in path.split("/") if p]
    if not parts or any(p in (".", "..") for p in parts):
        raise ValueError("URL path not usable inside the backend folder: %r" % url)
    return os.path.join(*parts)


class Backend:
    """The files of one backend folder, served below `base_url`."""

    def __init__(self, out, base_url, manifest_url, channels=(), lzma_cache=None):
        self.out = out
        self.lzma_cache = lzma_cache
        self.base_url = base_url.rstrip("/")
        self.manifest_url = manifest_url
        self.channels = [RELEASE_CHANNEL] + [c for c in channels if c != RELEASE_CHANNEL]
        self.objects = os.path.join(out, "objects")
        os.makedirs(self.objects, exist_ok=True)

    def object_path(self, sha1):
        return os.path.join(self.objects, sha1)

    def store(self, data):
        """Stores `data` under its SHA-1 and returns its download record."""
        sha1 = sha1_of(data)
        target = self.object_path(sha1)
        if not os.path.exists(target):
            with open(target + ".tmp", "wb") as out:
                out.write(data)
            os.replace(target + ".tmp", target)
        return {"sha1": sha1, "size": len(data), "url": self.base_url + "/objects/" + sha1}

    def file_entry(self, data, executable):
        downloads = {"raw": self.store(data)}
        packed = lzma_alone(data, self.lzma_cache)
        if len(packed) < len(data):
            downloads["lzma"] = self.store(packed)
        entry = {"type": "File", "downloads": downloads}
        if executable:
            entry["executable"] = True
        return entry

    def release_of_folder(self, folder):
        """The release manifest of `folder` (every file stored on the way).
        Links are kept as links, never followed; a path that is neither a
        file, a folder nor a link stops the run."""
        files = {}
        for root, dirs, names in os.walk(folder):
            for name in sorted(dirs + names):
                full = os.path.join(root, name)
                rel = os.path.relpath(full, folder).replace(os.sep, "/")
                info = os.lstat(full)
                if stat.S_ISLNK(info.st_mode):
                    files[rel] = {"type": "Link", "target": os.readlink(full)}
                elif stat.S_ISDIR(info.st_mode):
                    files[rel] = {"type": "Directory"}
                elif stat.S_ISREG(info.st_mode):
                    with open(full, "rb") as src:
                        data = src.read()
                    files[rel] = self.file_entry(data, bool(info.st_mode & stat.S_IXUSR))
                else:
                    raise ValueError("not a file, folder or link: %s" % full)
        return {"files": files}

    def store_manifest(self, manifest):
        """Stores a release manifest (a dict, or text taken as it is) and
        returns its download record."""
        text = manifest if isinstance(manifest, (bytes, str)) else render(manifest)
        return self.store(text.encode() if isinstance(text, str) else text)

    def publish(self, releases):
        """Writes the product manifest. `releases` maps a component name to
        (version, release-manifest download record)."""
        released = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S+00:00")
        product = {}
        for component, (version, manifest) in sorted(releases.items()):
            product[component] = [{
                "availability": {"group": 0, "progress": 100},
                "manifest": manifest,
                "version": {"name": version, "released": released},
            }]
        text = json.dumps(product, indent=1, sort_keys=True).encode()
        paths = []
        for channel in self.channels:
            target = os.path.join(self.out, url_path(channel_manifest_url(self.manifest_url, channel)))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target + ".tmp", "wb") as out:
                out.write(text)
            os.replace(target + ".tmp", target)
            paths.append(os.path.relpath(target, self.out))
        summary = {
            "components": {c: {"version": v, "manifest_sha1": m["sha1"]}
                           for c, (v, m) in releases.items()},
            "product_manifests": paths,
        }
        with open(os.path.join(self.out, "backend.json"), "w") as out:
            json.dump(summary, out, indent=1, sort_keys=True)
        return summary


def render(manifest):
    return json.dumps(manifest, indent=1, sort_keys=True)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--base-url", required=True)
    parser.add_argument("--manifest-url", required=True)
    parser.add_argument("--channel", action="append", default=[])
    parser.add_argument("--lzma-cache", help="folder keeping LZMA streams between runs")
    parser.add_argument("--component", nargs=3, action="append", default=[],
                        metavar=("NAME", "VERSION", "FOLDER"))
    args = parser.parse_args(argv)

    backend = Backend(args.out, args.base_url, args.manifest_url, args.channel, args.lzma_cache)
    releases = {}
    for name, version, folder in args.component:
        if not os.path.isdir(folder):
            parser.error("component folder %s is not a folder" % folder)
        releases[name] = (version, backend.store_manifest(backend.release_of_folder(folder)))
    backend.publish(releases)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
