// Where the bundle of an executable lies.

#ifndef BRENIK_PLATFORM_BUNDLE_PATH_H_
#define BRENIK_PLATFORM_BUNDLE_PATH_H_

#include "filesystem/path.h"

namespace brenik {
namespace platform {

// For an executable at <bundle>/Contents/MacOS/<name>: <bundle>. For any
// other executable: the folder that holds it (its parent path), as a
// system does for a program outside any bundle. Component names are
// compared exactly.
filesystem::path bundlePathForExecutable(const filesystem::path& executable);

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_BUNDLE_PATH_H_
