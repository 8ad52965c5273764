#include "ferrow/ReleaseModel.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <utility>

#include "ferrow/LinkWalk.h"
#include "ferrow/ManifestFile.h"
#include "reflection/EnumTypeInfo.h"
#include "util/case_insensitive.h"

namespace ferrow {
namespace {

using brenik::filesystem::fast_path_compare;
using brenik::filesystem::path;
using taken_paths = std::set<path, fast_path_compare>;

constexpr char RAW_DOWNLOAD[] = "raw";
constexpr std::size_t SHA1_TEXT_LENGTH = 40;

// Deeper or longer keys name no real file; a key is stored with each of its
// ancestors, so its cost grows with the square of its depth.
constexpr std::size_t MAX_KEY_BYTES = 4096;
constexpr std::size_t MAX_KEY_COMPONENTS = 256;

// What the folders the keys imply may take, per byte of the manifest's
// text. A real manifest's keys share their folders and stay far below.
constexpr std::uint64_t FOLDER_BYTES_PER_TEXT_BYTE = 16;

// A manifest text for a diagnostic line, with NUL bytes spelled out so that
// the line stays one readable line.
std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// SHA-1 texts become file names in the staging folder, so nothing but the
// exact digest form may pass.
bool isSha1Text(const std::string& text) {
  if (text.size() != SHA1_TEXT_LENGTH) return false;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool lowerHex = c >= 'a' && c <= 'f';
    if (!digit && !lowerHex) return false;
  }
  return true;
}

bool leavesFolder(const path& p) {
  if (!p.root.empty()) return true;
  for (const std::string& component : p.components) {
    if (component == "..") return true;
  }
  return false;
}

// What storing a folder costs: its component bytes and a string object per
// component.
std::uint64_t storedSize(const path& folder) {
  std::uint64_t bytes = 0;
  for (const std::string& component : folder.components) {
    bytes += component.size() + sizeof(std::string);
  }
  return bytes;
}

// The bytes left for the folders that the keys imply (every ancestor the
// release stores), which the manifest's size bounds: 16 per byte of its
// text, and room for the ancestors of one key of the greatest size taken,
// so that a small manifest may hold a deep key.
class FolderBudget {
 public:
  explicit FolderBudget(std::uint64_t textSize) : limit_(limitFor(textSize)), left_(limit_) {}

  std::uint64_t limit() const { return limit_; }

  // Takes the cost of storing `folder`; false, taking nothing, when less is
  // left.
  bool take(const path& folder) {
    const std::uint64_t cost = storedSize(folder);
    if (cost > left_) return false;
    left_ -= cost;
    return true;
  }

  // True the first time only: a spent budget is reported once.
  bool firstRefusal() { return !std::exchange(refused_, true); }

 private:
  static constexpr std::uint64_t ONE_DEEP_KEY =
      (MAX_KEY_COMPONENTS - 1) * MAX_KEY_BYTES +
      MAX_KEY_COMPONENTS * (MAX_KEY_COMPONENTS - 1) / 2 * sizeof(std::string);

  static std::uint64_t limitFor(std::uint64_t textSize) {
    constexpr std::uint64_t ALL = std::numeric_limits<std::uint64_t>::max();
    if (textSize > (ALL - ONE_DEEP_KEY) / FOLDER_BYTES_PER_TEXT_BYTE) return ALL;
    return textSize * FOLDER_BYTES_PER_TEXT_BYTE + ONE_DEEP_KEY;
  }

  std::uint64_t limit_;
  std::uint64_t left_;
  bool refused_ = false;
};

void refuse(release& r) { r.valid = false; }

// The folder whose ancestors were all stored last, kept because the keys
// come in byte order and so mostly share it with the key before: its
// entries then need no folder built or looked up.
struct StoredFolder {
  path folder;

  bool isParentOf(const path& p) const {
    return p.components.size() == folder.components.size() + 1 && p.root == folder.root &&
           std::equal(folder.components.begin(), folder.components.end(), p.components.begin());
  }
};

// Whether `key` is the one text that names its path `p` byte for byte:
// the components joined by single slashes.
bool isPlainSpelling(const std::string& key, const path& p) {
  if (p.components.empty()) return false;
  std::size_t at = 0;
  for (const std::string& component : p.components) {
    if (at != 0) {
      if (at == key.size() || key[at] != '/') return false;
      ++at;
    }
    if (key.compare(at, component.size(), component) != 0) return false;
    at += component.size();
  }
  return at == key.size();
}

using manifest_keys = std::map<std::string, SourceEntry>;

// The release that the entries of one manifest build, in key order, and
// what the adding keeps between entries.
struct Builder {
  Builder(const manifest_keys& keys, std::uint64_t textSize) : keys(keys), budget(textSize) {}

  // True when no key before `key`, in byte order, named the path `p`.
  // Two plain spellings (isPlainSpelling) never name one path, so only the
  // paths of other spellings are kept, and such a key is checked against
  // the plain spelling of its path among the keys before it.
  bool takePath(const std::string& key, const path& p);

  // Adds the parent, grandparent, ... of `p` to the directories, nearest
  // first, never the empty path (that one joins once every entry was
  // accepted). A stored ancestor already has its own ancestors, so the walk
  // ends at the first one. Each new one is paid from `budget` before it is
  // stored; false, with the release refused, when the budget does not cover
  // it.
  bool addAncestors(const path& p);

  const manifest_keys& keys;
  release r;
  taken_paths otherSpellings;
  FolderBudget budget;
  StoredFolder stored;
};

bool Builder::takePath(const std::string& key, const path& p) {
  if (!otherSpellings.empty() && otherSpellings.count(p) != 0) return false;
  if (isPlainSpelling(key, p)) return true;
  if (!p.components.empty()) {
    const std::string plain = p.toUnixyPath();
    if (plain < key && keys.count(plain) != 0) return false;
  }
  otherSpellings.insert(p);
  return true;
}

bool Builder::addAncestors(const path& p) {
  if (p.components.size() < 2 || stored.isParentOf(p)) return true;
  for (std::size_t depth = p.components.size(); depth-- > 1;) {
    path ancestor(p.components.begin(), p.components.begin() + depth, p.root);
    const auto place = r.directories.lower_bound(ancestor);
    if (place != r.directories.end() && !r.directories.key_comp()(ancestor, *place)) break;
    if (!budget.take(ancestor)) {
      if (budget.firstRefusal()) {
        std::cerr << "refusing path " << p << " whose folders pass the limit of "
                  << budget.limit() << " bytes for this manifest..." << std::endl;
      }
      refuse(r);
      return false;
    }
    r.directories.insert(place, std::move(ancestor));
  }
  stored.folder = p.parent_path();
  return true;
}

// A manifest's text for the release: moved out of a manifest the build
// owns, copied from one it was lent.
std::string takeText(std::string& text) { return std::move(text); }
std::string takeText(const std::string& text) { return text; }

void addDirectory(Builder& b, path p) {
  if (b.addAncestors(p)) b.r.directories.insert(std::move(p));
}

void addLink(Builder& b, path p, const SourceEntry& entry) {
  release& r = b.r;
  if (p.components.empty()) {
    std::cerr << "refusing symlink " << p << " naming the component folder itself..."
              << std::endl;
    return refuse(r);
  }
  const std::optional<std::string>& text = entry.target.get();
  if (!text || text->empty()) {
    std::cerr << "symlink " << p << " target is empty..." << std::endl;
    return refuse(r);
  }
  if (holdsNul(*text)) {
    std::cerr << "symlink " << p << " target " << printable(*text) << " holds a NUL byte..."
              << std::endl;
    return refuse(r);
  }
  const path target = path::fromUnixyPath(*text);
  // The link will be made on disk inside the component folder: neither an
  // absolute target nor one that climbs out of the folder may be planted.
  if (!target.root.empty()) {
    std::cerr << "symlink " << p << " target " << target << " is absolute..." << std::endl;
    return refuse(r);
  }
  const path resolved = (p.parent_path() / target).lexically_normal();
  if (!resolved.components.empty() && resolved.components.front() == "..") {
    std::cerr << "symlink " << p << " target " << target << " leaves the component folder..."
              << std::endl;
    return refuse(r);
  }
  if (!b.addAncestors(p)) return;
  r.links.emplace(std::move(p), target);
}

// Every SHA-1 of the entry that the update will use: the raw one (the
// content's name) and those of the downloads that have a URL.
bool sha1TextsValid(const path& p, const std::map<std::string, Downloadable>& downloads) {
  bool valid = true;
  for (const auto& [name, download] : downloads) {
    const bool used = name == RAW_DOWNLOAD || !download.url.get().empty();
    if (!used || isSha1Text(download.sha1.get())) continue;
    std::cerr << "file " << p << " has a malformed sha1 in its " << printable(name)
              << " download..." << std::endl;
    valid = false;
  }
  return valid;
}

template <typename Entry>
void addFile(Builder& b, path p, Entry& entry) {
  release& r = b.r;
  if (p.components.empty()) {
    std::cerr << "refusing file " << p << " naming the component folder itself..." << std::endl;
    return refuse(r);
  }
  auto& downloads = entry.downloads.get();
  const auto raw = downloads.find(RAW_DOWNLOAD);
  if (raw == downloads.end()) {
    std::cerr << "File " << p << " has no raw download entry." << std::endl;
    return refuse(r);
  }
  if (!sha1TextsValid(p, downloads)) return refuse(r);

  file_entry file;
  file.sha1 = raw->second.sha1;
  file.executable = entry.executable;
  file.size = raw->second.size;

  source_set* sources = nullptr;
  for (auto& [name, download] : downloads) {
    if (download.url.get().empty()) {
      std::cerr << "ignoring " << printable(name) << " source of " << p << " without an URL..."
                << std::endl;
      continue;
    }
    source_entry source;
    source.kind = SOURCE_KIND_DOWNLOAD;
    source.compression = CompressionType::Unknown;
    reflection::fromString<CompressionType, util::CaseInsensitiveCompare>(name,
                                                                           source.compression);
    source.sha1 = takeText(download.sha1.get());
    source.url = takeText(download.url.get());
    source.size = download.size;
    if (sources == nullptr) sources = &r.sources[file.sha1];
    sources->insert(std::move(source));
  }
  if (sources == nullptr) {
    std::cerr << "file " << p << ", has no downloads... it's pure bad." << std::endl;
    return refuse(r);
  }
  if (!b.addAncestors(p)) return;
  r.files.emplace(std::move(p), std::move(file));
}

template <typename Entry>
void addEntry(Builder& b, const std::string& key, Entry& entry) {
  release& r = b.r;
  // A NUL byte would end the path early on disk, after every check below
  // had seen the whole text ("..\0" is not "..").
  if (holdsNul(key)) {
    std::cerr << "refusing path " << printable(key) << " holding a NUL byte..." << std::endl;
    return refuse(r);
  }
  if (key.size() > MAX_KEY_BYTES) {
    std::cerr << "refusing path " << key << " longer than " << MAX_KEY_BYTES << " bytes..."
              << std::endl;
    return refuse(r);
  }
  path p = path::fromUnixyPath(key);
  if (leavesFolder(p)) return refuse(r);
  if (p.components.size() > MAX_KEY_COMPONENTS) {
    std::cerr << "refusing path " << p << " of more than " << MAX_KEY_COMPONENTS
              << " components..." << std::endl;
    return refuse(r);
  }
  if (!b.takePath(key, p)) {
    std::cerr << "we already have this path... " << p << std::endl;
    return refuse(r);
  }
  switch (entry.type.get()) {
    case SourceType::Link:
      return addLink(b, std::move(p), entry);
    case SourceType::Directory:
      return addDirectory(b, std::move(p));
    case SourceType::File:
      return addFile(b, std::move(p), entry);
  }
  refuse(r);
}

// The first link of the release that `p` passes through on its way down
// from the component folder (`p` itself not counted), or null.
const path* linkOnTheWay(const release& r, const path& p) {
  if (r.links.empty()) return nullptr;
  path walked;
  for (std::size_t i = 0; i + 1 < p.components.size(); ++i) {
    walked.components.push_back(p.components[i]);
    auto found = r.links.find(walked);
    if (found != r.links.end()) return &found->first;
  }
  return nullptr;
}

// A target is checked lexically against its link's folder when it is read,
// which holds only while no step of it is itself a link of the release:
// "a/up -> .." and "b -> a/up/.." each stay inside alone, yet b leads out of
// the folder. So every target is walked again through the release's links
// (a framework's "Core -> Versions/Current/Core" with "Versions/Current -> A"
// stays inside and is kept). An entry below a link would likewise be written
// wherever the link points. Such releases are refused.
void refuseWalksThroughLinks(release& r) {
  if (const auto* link = firstLinkLeavingTheFolder(r.links)) {
    std::cerr << "symlink " << link->first << " target " << link->second
              << " leaves the component folder through another symlink..." << std::endl;
    return refuse(r);
  }
  auto refuseBelowLink = [&r](const path& p) {
    const path* link = linkOnTheWay(r, p);
    if (link == nullptr) return false;
    std::cerr << "refusing " << p << " below the symlink " << *link << "..." << std::endl;
    refuse(r);
    return true;
  };
  for (const auto& entry : r.files) {
    if (refuseBelowLink(entry.first)) return;
  }
  for (const auto& entry : r.links) {
    if (refuseBelowLink(entry.first)) return;
  }
  for (const path& directory : r.directories) {
    if (refuseBelowLink(directory)) return;
  }
}

// The release of `manifest`, whose texts are moved into it when the
// manifest is not const.
template <typename Manifest>
release build(Manifest& manifest, std::size_t textSize) {
  Builder b(manifest.files.get(), textSize);
  for (auto& [key, entry] : manifest.files.get()) addEntry(b, key, entry);
  refuseWalksThroughLinks(b.r);
  if (b.r.valid) b.r.directories.insert(path());
  return std::move(b.r);
}

}  // namespace

bool source_entry_sorting::operator()(const source_entry& a, const source_entry& b) const noexcept {
  if (a.size != b.size) return a.size < b.size;
  return a.kind < b.kind;
}

release release::invalid() {
  release r;
  r.valid = false;
  return r;
}

release release::fromFerrowManifest(const ReleaseManifest& manifest, std::size_t textSize) {
  return build(manifest, textSize);
}

release release::fromFerrowManifestContents(const std::string& text) {
  std::optional<ReleaseManifest> manifest = readReleaseManifest(text);
  if (!manifest) return invalid();
  return build(*manifest, text.size());
}

release release::fromFerrowManifestFile(const brenik::filesystem::base_filesystem& fs,
                                        const brenik::filesystem::path& file,
                                        std::error_code& ec) {
  std::string content;
  if (!readManifestFile(fs, file, content, ec)) return invalid();
  return fromFerrowManifestContents(content);
}

}  // namespace ferrow
