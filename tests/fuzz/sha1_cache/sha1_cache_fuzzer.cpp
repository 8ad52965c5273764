// Feeds arbitrary bytes to the SHA-1 cache file reader, then checks that
// what it accepted is written back as text that reads back to the same
// entries and is written the same way again. Any crash, sanitizer report or
// broken check is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ferrow/Sha1CacheFile.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  ferrow::Sha1CacheEntries entries;
  std::string badLine;
  if (!ferrow::parseSha1Cache(text, entries, badLine)) {
    if (!entries.empty()) fail("a malformed line left entries behind");
    if (badLine.find('\n') != std::string::npos) fail("bad line spans lines");
    if (text.find(badLine) == std::string_view::npos) {
      fail("bad line is not part of the text");
    }
    return 0;
  }

  const std::string written = ferrow::formatSha1Cache(entries);
  ferrow::Sha1CacheEntries reread;
  if (!ferrow::parseSha1Cache(written, reread, badLine)) {
    fail("written text does not read back");
  }
  if (reread != entries) fail("entries changed through a write and a read");
  if (ferrow::formatSha1Cache(reread) != written) {
    fail("the same entries were written differently");
  }
  return 0;
}
