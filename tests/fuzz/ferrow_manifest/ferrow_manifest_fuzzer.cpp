// Feeds arbitrary text to the release and product factories, as if it came
// from the distribution backend, and checks what a valid release promises
// to the code that later writes it to disk. Any crash, exception, sanitizer
// report or broken check is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "ferrow/Manifests.h"
#include "ferrow/ProductModel.h"
#include "ferrow/ReleaseModel.h"
#include "filesystem/path.h"
#include "logging/Internal.h"

namespace {

using brenik::filesystem::path;

// Swallows the factories' diagnostics, which would drown libFuzzer's.
class DiscardingBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

bool isSha1Text(const std::string& text) {
  if (text.size() != 40) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Relative, no "..", no NUL byte.
bool staysInside(const path& p) {
  if (!p.root.empty()) return false;
  for (const std::string& component : p.components) {
    if (component == ".." || component.find('\0') != std::string::npos) return false;
  }
  return true;
}

void checkValidRelease(const ferrow::release& r) {
  if (r.directories.count(path()) == 0) fail("valid release without the folder itself");
  for (const path& d : r.directories) {
    if (!staysInside(d)) fail("directory outside the folder");
  }
  for (const auto& [p, file] : r.files) {
    if (p.components.empty() || !staysInside(p)) fail("file path outside the folder");
    if (!isSha1Text(file.sha1)) fail("file sha1 is no digest text");
    const auto sources = r.sources.find(file.sha1);
    if (sources == r.sources.end() || sources->second.empty()) fail("file without sources");
  }
  for (const auto& [sha1, sources] : r.sources) {
    for (const ferrow::source_entry& s : sources) {
      if (!isSha1Text(s.sha1)) fail("download sha1 is no digest text");
      if (s.url.empty()) fail("source without URL");
    }
  }
  for (const auto& [p, target] : r.links) {
    if (p.components.empty() || !staysInside(p)) fail("link path outside the folder");
    if (!target.root.empty()) fail("absolute link target");
    const path resolved = (p.parent_path() / target).lexically_normal();
    if (!resolved.components.empty() && resolved.components.front() == "..") {
      fail("link target leaves the folder");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static DiscardingBuffer discard;
  std::cerr.rdbuf(&discard);
  // Before a log file opens the log keeps every line in memory.
  logging::setLogHandler([](std::string_view) {});
  ferrow::init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const ferrow::release r = ferrow::release::fromFerrowManifestContents(text);
  if (r.valid) checkValidRelease(r);

  const ferrow::product p = ferrow::product::fromFerrowManifestContents(text);
  if (text.empty() && p.valid()) fail("empty text gave a valid product");
  return 0;
}
