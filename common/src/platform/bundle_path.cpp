/*
 * Finds a bundle by comparing the last component names of the executable's path.
 */
#include "platform/bundle_path.h"

namespace brenik {
namespace platform {

filesystem::path bundlePathForExecutable(const filesystem::path& executable) {
  const auto& components = executable.components;
  const std::size_t count = components.size();
  // /A.app/Contents/MacOS/x has four components, so dropping three leaves /A.app; testing the
  // count first keeps the unsigned subtractions from wrapping.
  if (count >= 3 && components[count - 3] == "Contents" && components[count - 2] == "MacOS") {
    return filesystem::path(components.begin(), components.end() - 3, executable.root);
  }
  return executable.parent_path();
}

}  // namespace platform
}  // namespace brenik
