// Reading "launcher_settings.json", the launcher's settings file in the game
// data folder. The bootstrap only reads it.

#ifndef BRENIK_APPLICATION_UTILS_SETTINGSFILE_H_
#define BRENIK_APPLICATION_UTILS_SETTINGSFILE_H_

#include <json/value.h>

#include <cstddef>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"

namespace settings {

// The largest settings or preferences file that is read; a larger one is
// unreadable. The real ones hold a few hundred bytes, and a huge one would
// cost every start its reading and parsing.
inline constexpr std::size_t kFileLimit = 1 << 20;

// Reads `dir`/"launcher_settings.json" through `fs` and parses it strictly
// (no comments, nothing after the root value, no duplicate keys) into
// `out`. True on success. Every failure writes one Error line to the log
// only and gives false; `out` is then of no use. A path that is not a
// regular file, or a file larger than kFileLimit, gives false without being
// read.
bool loadSettings(const brenik::filesystem::base_filesystem& fs,
                  const brenik::filesystem::path& dir, Json::Value& out);

}  // namespace settings

#endif  // BRENIK_APPLICATION_UTILS_SETTINGSFILE_H_
