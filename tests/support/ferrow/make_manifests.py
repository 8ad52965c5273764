#!/usr/bin/env python3
"""Writes a product manifest and a release manifest of realistic shape.

The release manifest describes a launcher component folder: an application
bundle with frameworks (versioned folders and "Current" links), resources
in many folders, executables, files delivered raw and LZMA-compressed, a
few raw-only files, and files sharing one content. The product manifest
lists the usual components with a few releases each; the first release of
"launcher-core" points at the release manifest written beside it, with its
real SHA-1 and size.

Output in --out:
  release.json   the release manifest
  product.json   the product manifest
  expected.json  what a reader must find: counts of files, links,
                 directories (the folder itself included) and distinct
                 contents, the executables, the release manifest's SHA-1

The output depends only on the arguments. --files gives the number of
files; --min-bytes keeps adding files until the release manifest is at
least that large.

  make_manifests.py --out DIR [--files N] [--min-bytes B] [--seed S]
"""

import argparse
import hashlib
import json
import os
import random

COMPONENTS = ["launcher-bootstrap", "launcher-core", "launcher-java", "jre-x64", "jre-x86"]
EXTENSIONS = [".png", ".json", ".dylib", ".js", ".css", ".lang", ".nib", ".plist", ".car", ".ttf"]
WORDS = ["assets", "icons", "locale", "fonts", "ui", "scripts", "themes", "images", "sounds",
         "data", "cache", "shaders", "views", "models", "panels", "dialogs"]


def digest(rng):
    return "%040x" % rng.getrandbits(160)


def folder_of(rng):
    depth = rng.randint(1, 4)
    return "/".join(rng.choice(WORDS) + str(rng.randint(0, 9)) for _ in range(depth))


class Release:
    def __init__(self, rng):
        self.rng = rng
        self.files = {}
        self.shared = []

    def add_file(self, path, executable=False):
        rng = self.rng
        if self.shared and rng.random() < 0.05:
            sha1, size = rng.choice(self.shared)
        else:
            sha1, size = digest(rng), rng.randint(0, 4 << 20)
            self.shared.append((sha1, size))
        base = "https://cdn.example.net/objects/"
        downloads = {"raw": {"sha1": sha1, "size": size, "url": base + sha1}}
        if rng.random() < 0.8:
            packed = digest(rng)
            downloads["lzma"] = {"sha1": packed, "size": max(1, size // 3), "url": base + packed}
        entry = {"type": "File", "downloads": downloads}
        if executable:
            entry["executable"] = True
        self.files[path] = entry

    def add_link(self, path, target):
        self.files[path] = {"type": "Link", "target": target}

    def add_directory(self, path):
        self.files[path] = {"type": "Directory"}


def build_release(rng, count, min_bytes):
    release = Release(rng)
    app = "Launcher.app/Contents"
    release.add_directory(app + "/MacOS")
    release.add_file(app + "/MacOS/launcher", executable=True)
    release.add_file(app + "/Info.plist")
    for name in ["Core", "Web", "Media"]:
        framework = "%s/Frameworks/%s.framework" % (app, name)
        release.add_file("%s/Versions/A/%s" % (framework, name), executable=True)
        release.add_file("%s/Versions/A/Resources/Info.plist" % framework)
        release.add_link(framework + "/Versions/Current", "A")
        release.add_link("%s/%s" % (framework, name), "Versions/Current/" + name)
        release.add_link(framework + "/Resources", "Versions/Current/Resources")
    release.add_directory(app + "/Resources/empty")
    serial = 0
    target = count
    files = file_count(release)
    while True:
        while files < target:
            files += 1
            serial += 1
            path = "%s/Resources/%s/file%05d%s" % (app, folder_of(rng), serial,
                                                   rng.choice(EXTENSIONS))
            release.add_file(path, executable=rng.random() < 0.01)
        if not min_bytes:
            break
        size = len(render(release.files))
        if size >= min_bytes:
            break
        # Files are of similar length: aim just past the size wanted.
        target = files * min_bytes // size + 10
    return release


def file_count(release):
    return len(release.files) - sum(1 for e in release.files.values() if e["type"] != "File")


def render(files):
    return json.dumps({"files": files}, indent=1, sort_keys=True)


def expected_of(files, manifest_sha1):
    directories = {""}
    contents = set()
    executables = []
    links = 0
    count = 0
    for path, entry in files.items():
        parts = path.split("/")
        for i in range(1, len(parts)):
            directories.add("/".join(parts[:i]))
        if entry["type"] == "Directory":
            directories.add(path)
        elif entry["type"] == "Link":
            links += 1
        else:
            count += 1
            contents.add(entry["downloads"]["raw"]["sha1"])
            if entry.get("executable"):
                executables.append(path)
    return {"files": count, "links": links, "directories": len(directories),
            "contents": len(contents), "executables": sorted(executables),
            "release_sha1": manifest_sha1}


def build_product(rng, release_sha1, release_size):
    product = {}
    for component in COMPONENTS:
        releases = []
        for index in range(rng.randint(2, 4)):
            sha1 = digest(rng)
            size = rng.randint(1000, 9000000)
            if component == "launcher-core" and index == 0:
                sha1, size = release_sha1, release_size
            releases.append({
                "availability": {"group": rng.randint(0, 4294967295),
                                 "progress": 100 if index == 0 else rng.choice([0, 10, 50])},
                "manifest": {"sha1": sha1, "size": size,
                             "url": "https://cdn.example.net/v1/objects/%s/manifest.json" % sha1},
                "version": {"name": "%d.%d.%d" % (3, 40 - index, rng.randint(0, 9)),
                            "released": "2024-%02d-%02dT10:00:00+00:00" % (12 - index, 1 + index)},
            })
        product[component] = releases
    return product


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--min-bytes", type=int, default=0)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    release = build_release(rng, args.files, args.min_bytes)
    text = render(release.files).encode()
    release_sha1 = hashlib.sha1(text).hexdigest()
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "release.json"), "wb") as out:
        out.write(text)
    with open(os.path.join(args.out, "product.json"), "w") as out:
        json.dump(build_product(rng, release_sha1, len(text)), out, indent=1)
    with open(os.path.join(args.out, "expected.json"), "w") as out:
        json.dump(expected_of(release.files, release_sha1), out, indent=1)


if __name__ == "__main__":
    main()
