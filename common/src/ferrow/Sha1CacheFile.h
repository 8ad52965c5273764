// The text of the SHA-1 cache file: reading it into entries and writing
// entries back.

#ifndef BRENIK_FERROW_SHA1CACHEFILE_H_
#define BRENIK_FERROW_SHA1CACHEFILE_H_

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"
#include "filesystem/path_orderings.h"

namespace ferrow {

// Cache key (a path relative to the inspected folder) -> (hash text,
// modification time).
using Sha1CacheEntries =
    std::map<brenik::filesystem::path,
             std::pair<std::string, brenik::filesystem::file_time>,
             brenik::filesystem::fast_path_compare>;

// Between a line's path and its hash.
inline constexpr std::string_view kSha1CacheSeparator = " /#// ";

// Reads every line of `text` into `entries`; a later line for a path
// replaces an earlier one. Lines end at "\n"; a last line without one still
// counts. A line is
//   <abstract path text> " /#// " <hash> <time>
// where the hash is the first blank-delimited token and the time a signed
// decimal 64-bit integer that must end the line (blanks may precede each,
// nothing may follow the time: not even a blank or "\r"). At the first
// malformed line, `entries` is emptied, `badLine` receives that line and the
// result is false; the rest of the text is not read.
// Not called by either program; reached only through the inspection with a
// persistent cache.
bool parseSha1Cache(std::string_view text, Sha1CacheEntries& entries,
                    std::string& badLine);

// One line per entry in map order, each ended by "\n", as parseSha1Cache
// reads them back; no entries give the empty text. An entry whose key holds
// a "\n" is left out, since its line could not be read back.
std::string formatSha1Cache(const Sha1CacheEntries& entries);

}  // namespace ferrow

#endif  // BRENIK_FERROW_SHA1CACHEFILE_H_
