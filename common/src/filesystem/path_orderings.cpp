/*
 * Implements three path orderings that look at the component count first, so the text is compared
 * only when the counts are equal.
 */
#include "filesystem/path_orderings.h"

#include <cstddef>

namespace brenik {
namespace filesystem {

bool fast_path_compare::operator()(const path& a,
                                   const path& b) const noexcept {
  const std::size_t count = a.components.size();
  if (count != b.components.size()) return count < b.components.size();
  // Backwards from the last component: a/z against b/c is decided by z and c alone, so b/c comes
  // first.
  for (std::size_t i = count; i > 0; --i) {
    // std::char_traits<char> compares as unsigned char, like memcmp.
    const int byComponent = a.components[i - 1].compare(b.components[i - 1]);
    if (byComponent != 0) return byComponent < 0;
  }
  return a.root.compare(b.root) < 0;
}

bool longest_path_first::operator()(const path& a,
                                    const path& b) const noexcept {
  if (a.components.size() != b.components.size()) {
    return a.components.size() > b.components.size();
  }
  // Equal counts fall to compare, which looks at roots first: relative b comes before /a.
  return a.compare(b) < 0;
}

bool shortest_path_first::operator()(const path& a,
                                     const path& b) const noexcept {
  if (a.components.size() != b.components.size()) {
    return a.components.size() < b.components.size();
  }
  return a.compare(b) < 0;
}

}  // namespace filesystem
}  // namespace brenik
