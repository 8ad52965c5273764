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
  backend.json                            what the last run wrote: per
                                          component its version and
                                          release-manifest SHA-1, and the
                                          product-manifest paths
  history.json                            every version name the command
                                          line published per component, with
                                          the SHA-1 of its content

A product manifest names only the components of the run that wrote it.

The command line checks its input first and stops with exit status 2 and a
one-line error: no --component, a folder that does not exist or is not a
folder, a URL that is not http or https, an entry that is not a file, folder
or link (a FIFO, socket or device), or a version name this folder already
published for the component with other content (the bootstrap never installs
new content under a name it has). A component name the bootstrap does not
read is warned about and written all the same. On success it prints one line
per component and the product manifests written.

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


# --- the command line ----------------------------------------------------
#
# The checks below are the command line's: Backend writes whatever it is
# given, so that tests can publish damaged or repeated releases.

# The component names the bootstrap of this build reads, and those its update
# decision reads on other platforms (a launcher run as a Java archive, a
# 32-bit system).
READ_COMPONENTS = ("launcher-bootstrap", "launcher-core", "jre-x64")
OTHER_PLATFORM_COMPONENTS = ("launcher-java", "jre-x86")
# What every run published in an output folder, so that a version name keeps
# one content. Not read by the bootstrap.
HISTORY_FILE = "history.json"
PROGRAM = "make_backend.py"


class Refusal(Exception):
    """A fault of the input: the run stops with its one-line text."""


class Parser(argparse.ArgumentParser):
    """Reports a usage fault in one line, exit status 2, as the checks do."""

    def error(self, message):
        raise Refusal(message + " (see --help)")


def check_url(option, url):
    parts = urllib.parse.urlsplit(url)
    if parts.scheme not in ("http", "https") or not parts.netloc:
        raise Refusal("%s must be an http or https URL, not %r" % (option, url))


def special_files(folder):
    """The paths below `folder` that are neither a regular file, a folder
    nor a link (FIFOs, sockets, devices), and the folders that cannot be
    listed."""
    found = []

    def unlistable(error):
        found.append("%s (cannot be listed: %s)" % (error.filename, error.strerror))

    for root, dirs, names in os.walk(folder, onerror=unlistable):
        for name in sorted(dirs + names):
            full = os.path.join(root, name)
            mode = os.lstat(full).st_mode
            if not (stat.S_ISREG(mode) or stat.S_ISDIR(mode) or stat.S_ISLNK(mode)):
                found.append(full)
    return found


def check_component(name, version, folder):
    if not os.path.lexists(folder):
        raise Refusal("component %s %s: folder %s does not exist" % (name, version, folder))
    if not os.path.isdir(folder):
        raise Refusal("component %s %s: %s is not a folder" % (name, version, folder))
    special = special_files(folder)
    if special:
        raise Refusal("component %s %s: not a file, folder or link: %s"
                      % (name, version, ", ".join(special)))


def warn_unread_names(names):
    for name in names:
        if name not in READ_COMPONENTS:
            print("%s: warning: the bootstrap reads no component named %r (it reads %s; on "
                  "other platforms also %s); written all the same"
                  % (PROGRAM, name, ", ".join(READ_COMPONENTS),
                     ", ".join(OTHER_PLATFORM_COMPONENTS)), file=sys.stderr)


def release_content(manifest):
    """The SHA-1 of what a release installs: its manifest without the
    download URLs, so that moving the backend to another address keeps it."""
    files = {}
    for path, entry in manifest["files"].items():
        entry = dict(entry)
        if "downloads" in entry:
            entry["downloads"] = {kind: {k: v for k, v in d.items() if k != "url"}
                                  for kind, d in entry["downloads"].items()}
        files[path] = entry
    return sha1_of(render({"files": files}).encode())


def read_history(out):
    try:
        with open(os.path.join(out, HISTORY_FILE)) as f:
            return json.load(f)
    except FileNotFoundError:
        return {}
    except (OSError, ValueError) as error:
        raise Refusal("%s cannot be read: %s" % (os.path.join(out, HISTORY_FILE), error))


def check_history(history, name, version, content):
    known = history.get(name, {}).get(version)
    if known and known["content_sha1"] != content:
        raise Refusal("component %s: version %s was published before with other content "
                      "(release manifest %s); publish it under a new version name"
                      % (name, version, known["manifest_sha1"]))


def write_history(out, history):
    target = os.path.join(out, HISTORY_FILE)
    with open(target + ".tmp", "w") as f:
        json.dump(history, f, indent=1, sort_keys=True)
    os.replace(target + ".tmp", target)


class CountingBackend(Backend):
    """A Backend that counts the bytes of the objects a run stores anew."""

    new_bytes = 0

    def store(self, data):
        if not os.path.exists(self.object_path(sha1_of(data))):
            self.new_bytes += len(data)
        return super().store(data)


def parse(argv):
    parser = Parser(prog=PROGRAM, description=__doc__,
                    formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True, metavar="DIR",
                        help="the backend folder to write (made when missing); serve it as the "
                             "root of --base-url")
    parser.add_argument("--base-url", required=True, metavar="URL",
                        help="http or https URL at which DIR is served; the download URLs of "
                             "the objects start with it")
    parser.add_argument("--manifest-url", required=True, metavar="URL",
                        help="the product-manifest URL the bootstrap was built with "
                             "(BRENIK_MANIFEST_URL); its path decides where the manifest is "
                             "written below DIR")
    parser.add_argument("--channel", action="append", default=[], metavar="NAME",
                        help="also write the product manifest for channel NAME (repeatable); "
                             "channel \"release\" is always written")
    parser.add_argument("--lzma-cache", metavar="FOLDER",
                        help="folder keeping LZMA streams between runs, so that unchanged "
                             "content is not compressed again")
    parser.add_argument("--component", nargs=3, action="append", default=[],
                        metavar=("NAME", "VERSION", "FOLDER"),
                        help="publish FOLDER's content as release VERSION of component NAME "
                             "(repeatable; at least one)")
    args = parser.parse_args(argv)
    check_url("--base-url", args.base_url)
    check_url("--manifest-url", args.manifest_url)
    try:
        url_path(args.manifest_url)
    except ValueError as error:
        raise Refusal("--manifest-url: %s" % error)
    if not args.component:
        raise Refusal("no --component given: name at least one as --component NAME VERSION "
                      "FOLDER")
    for name, version, folder in args.component:
        check_component(name, version, folder)
    return args


def publish(args):
    """Writes the backend, printing one line per component and the product
    manifests written."""
    warn_unread_names(name for name, _, _ in args.component)
    history = read_history(args.out)
    backend = CountingBackend(args.out, args.base_url, args.manifest_url, args.channel,
                              args.lzma_cache)
    releases = {}
    lines = []
    for name, version, folder in args.component:
        stored_before = backend.new_bytes
        manifest = backend.release_of_folder(folder)
        content = release_content(manifest)
        check_history(history, name, version, content)
        record = backend.store_manifest(manifest)
        releases[name] = (version, record)
        history.setdefault(name, {})[version] = {"content_sha1": content,
                                                 "manifest_sha1": record["sha1"]}
        files = sum(1 for entry in manifest["files"].values() if entry["type"] == "File")
        lines.append("%s %s: %d file%s, %d bytes of new objects stored, release manifest %s"
                     % (name, version, files, "" if files == 1 else "s",
                        backend.new_bytes - stored_before, record["sha1"]))
    summary = backend.publish(releases)
    write_history(args.out, history)
    for line in lines:
        print(line)
    for channel, path in zip(backend.channels, summary["product_manifests"]):
        print("product manifest (channel %s): %s" % (channel, os.path.join(args.out, path)))


def main(argv):
    try:
        publish(parse(argv))
    except Refusal as refusal:
        print("%s: error: %s" % (PROGRAM, refusal), file=sys.stderr)
        return 2
    except (OSError, subprocess.CalledProcessError) as error:
        print("%s: error: %s" % (PROGRAM, error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
