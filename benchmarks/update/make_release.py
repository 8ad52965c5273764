#!/usr/bin/env python3
"""Writes a release as the distribution backend serves one, for the update
benchmark: every content under its SHA-1 (LZMA-alone compressed ones under
the SHA-1 of the compressed bytes, with ".lzma"), and the release manifest.

  make_release.py --out DIR --files N --base-url URL [--seed S] [--small]

In DIR: objects/..., release.json, release.sha1 (its SHA-1), and
curl.config, a curl config file that fetches the object each file of the
release is downloaded from, once per content, into DIR/curl/.

Sizes are mixed: most files a few KiB, some hundreds of KiB, a few MiB
(--small keeps every file under 32 KiB). About a third are text that
compresses well and is published with an LZMA download as well; the rest
are random bytes, published raw only.
"""

import argparse
import hashlib
import json
import lzma
import os
import random

WORDS = [b"alpha", b"bravo", b"charlie", b"delta", b"echo", b"foxtrot", b"golf",
         b"hotel", b"india", b"juliet", b"kilo", b"lima"]


def text_bytes(rng, size):
    out = bytearray()
    while len(out) < size:
        out += rng.choice(WORDS) + b" " + str(rng.randint(0, 99)).encode() + b"\n"
    return bytes(out[:size])


def size_of(rng, small):
    roll = rng.random()
    if small or roll < 0.70:
        return rng.randint(256, 32 << 10)
    if roll < 0.96:
        return rng.randint(32 << 10, 256 << 10)
    return rng.randint(1 << 20, 3 << 20)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--files", type=int, required=True)
    parser.add_argument("--base-url", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--small", action="store_true")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    objects = os.path.join(args.out, "objects")
    os.makedirs(objects, exist_ok=True)

    def store(data, suffix=""):
        name = hashlib.sha1(data).hexdigest() + suffix
        with open(os.path.join(objects, name), "wb") as out:
            out.write(data)
        return {"sha1": hashlib.sha1(data).hexdigest(), "size": len(data),
                "url": args.base_url + "/objects/" + name}, name

    files = {}
    fetched = {}
    for i in range(args.files):
        folder = "res%02d/sub%d" % (i % 40, i % 7)
        files.setdefault(folder.split("/")[0], {"type": "Directory"})
        files.setdefault(folder, {"type": "Directory"})
        size = size_of(rng, args.small)
        compressible = rng.random() < 0.33
        data = text_bytes(rng, size) if compressible else rng.randbytes(size)
        raw, raw_name = store(data)
        downloads = {"raw": raw}
        chosen = raw_name
        if compressible:
            packed, packed_name = store(lzma.compress(data, format=lzma.FORMAT_ALONE), ".lzma")
            downloads["lzma"] = packed
            if packed["size"] < raw["size"]:
                chosen = packed_name
        files["%s/file%05d.bin" % (folder, i)] = {
            "type": "File", "executable": i % 50 == 0, "downloads": downloads}
        fetched[raw["sha1"]] = chosen

    text = json.dumps({"files": files}, indent=1).encode()
    with open(os.path.join(args.out, "release.json"), "wb") as out:
        out.write(text)
    with open(os.path.join(args.out, "release.sha1"), "w") as out:
        out.write(hashlib.sha1(text).hexdigest() + "\n")
    with open(os.path.join(args.out, "curl.config"), "w") as out:
        for name in sorted(set(fetched.values())):
            out.write('url = "%s/objects/%s"\noutput = "%s"\n'
                      % (args.base_url, name, os.path.join(args.out, "curl", name)))


if __name__ == "__main__":
    main()
