// A release written as sorted text lines, so that a test can state
// everything a release holds in one comparison.

#ifndef BRENIK_TESTS_COMMON_FERROW_RELEASE_LINES_H_
#define BRENIK_TESTS_COMMON_FERROW_RELEASE_LINES_H_

#include <algorithm>
#include <string>
#include <vector>

#include "ferrow/ReleaseModel.h"
#include "filesystem/path.h"

namespace ferrow {
namespace testing {

// "dir <path>", "file <path> <sha1> <x|-> <size>" and "link <path> -> <text>",
// sorted; the sources are left out.
inline std::vector<std::string> releaseLines(const release& r) {
  std::vector<std::string> lines;
  for (const brenik::filesystem::path& d : r.directories) {
    lines.push_back("dir " + d.toUnixyPath());
  }
  for (const auto& [p, f] : r.files) {
    lines.push_back("file " + p.toUnixyPath() + " " + f.sha1 + (f.executable ? " x " : " - ") +
                    std::to_string(f.size));
  }
  for (const auto& [p, target] : r.links) {
    lines.push_back("link " + p.toUnixyPath() + " -> " + target.toUnixyPath());
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace testing
}  // namespace ferrow

#endif  // BRENIK_TESTS_COMMON_FERROW_RELEASE_LINES_H_
