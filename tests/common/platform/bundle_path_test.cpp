/*
 * Checks that an executable inside Contents/MacOS is mapped to the folder holding Contents, and
 * any other executable to its own folder.
 */
#include "platform/bundle_path.h"

#include <gtest/gtest.h>

#include <string>

namespace brenik {
namespace platform {
namespace {

using filesystem::path;

TEST(BundlePathTest, ClimbsOutOfContentsMacOS) {
  struct Case {
    std::string executable;
    path bundle;
  };
  // A match drops three components, so /Contents/MacOS/launcher leaves the root and its relative
  // form leaves an empty path. Both folder names must be there, in this order and in this letter
  // case; otherwise only the file name is dropped.
  const Case cases[] = {
      {"/Applications/Verdane.app/Contents/MacOS/launcher",
       path::fromUnixyPath("/Applications/Verdane.app")},
      {"/Contents/MacOS/launcher", path::fromUnixyPath("/")},
      {"Contents/MacOS/launcher", path()},
      // Outside a bundle: the executable's own folder.
      {"/usr/bin/launcher", path::fromUnixyPath("/usr/bin")},
      {"/opt/x/Contents/launcher", path::fromUnixyPath("/opt/x/Contents")},
      {"/opt/x/MacOS/Contents/launcher", path::fromUnixyPath("/opt/x/MacOS/Contents")},
      {"/opt/x/contents/macos/launcher", path::fromUnixyPath("/opt/x/contents/macos")},
      {"/launcher", path::fromUnixyPath("/")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bundlePathForExecutable(path::fromUnixyPath(c.executable)), c.bundle)
        << c.executable;
  }
}

}  // namespace
}  // namespace platform
}  // namespace brenik
