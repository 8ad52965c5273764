/*
 * Checks how the program finds its own executable, its application folder and the Java executable.
 * Command line options are looked at first; without a usable one the answer comes from the running
 * process, which the tests compare with their own resolved path. The lines logged to standard
 * error are compared as well, so a change to their wording fails these tests.
 */
#include <limits.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace brenik {
namespace platform {
namespace {

using filesystem::path;

// This test binary, resolved the way the system states it.
path thisExecutable() {
  char buffer[PATH_MAX];
  // Follows the /proc link to the real file, so the result holds no symbolic links. PATH_MAX is
  // the buffer size realpath requires.
  EXPECT_NE(::realpath("/proc/self/exe", buffer), nullptr);
  return path::fromUnixyPath(buffer);
}

TEST(ExecutableNameTest, TakesTheValueAfterTheFirstOption) {
  struct Case {
    std::vector<std::string> args;
    path expected;
    std::string logged;
  };
  // The first occurrence wins, and the option may stand at index 0. An empty value still counts as
  // a value: the result is an empty path, with no question to the system.
  const Case cases[] = {
      {{"prog", "--nativeExecutable", "/opt/a/b"}, path::fromUnixyPath("/opt/a/b"),
       "Found executable path: /opt/a/b\n"},
      {{"prog", "--nativeExecutable", "/first", "--nativeExecutable", "/second"},
       path::fromUnixyPath("/first"), "Found executable path: /first\n"},
      {{"--nativeExecutable", ""}, path(), "Found executable path: \n"},
      {{"--nativeExecutable", "rel/x"}, path::fromUnixyPath("rel/x"),
       "Found executable path: rel/x\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const path found = getApplicationExecutableName(c.args);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.logged);
    EXPECT_EQ(found, c.expected) << c.logged;
  }
}

TEST(ExecutableNameTest, AsksTheSystemWhenNoValueFollowsTheOption) {
  // No arguments, the option last with nothing after it, and the option in another letter case.
  // None of them gives a value, so all three must end at the running binary.
  const std::vector<std::vector<std::string>> argLists = {
      {}, {"prog", "--nativeExecutable"}, {"prog", "--nativeexecutable", "/x"}};
  const path expected = thisExecutable();
  for (const auto& args : argLists) {
    testing::internal::CaptureStderr();
    const path found = getApplicationExecutableName(args);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(found, expected);
    const std::string text = expected.toUnixyPath();
    EXPECT_EQ(logged, "Claimed it found a path: " + text + " (" + text + ") 4096\n");
  }
}

TEST(ApplicationDirTest, TakesTheStartupPathAsItIs) {
  testing::internal::CaptureStderr();
  // The given folder is returned unchanged and nothing is logged, even though a second, different
  // value follows.
  EXPECT_EQ(getApplicationDir({"--nativeStartupPath", "/Apps/V.app", "--nativeStartupPath", "/b"}),
            path::fromUnixyPath("/Apps/V.app"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ApplicationDirTest, OutsideABundleIsContentsBesideTheExecutable) {
  testing::internal::CaptureStderr();
  // The option has no value here, so the folder comes from the executable: for /build/tests/t it
  // would be /build/tests/Contents.
  EXPECT_EQ(getApplicationDir({"prog", "--nativeStartupPath"}),
            thisExecutable().parent_path() / std::string("Contents"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(JavaExecutablePathTest, IsRelativeToTheRuntimeFolder) {
  const path java = getJavaExecutablePath();
  // An empty root marks the path as relative, so it has to be joined to a folder before use.
  EXPECT_EQ(java.root, "");
  EXPECT_EQ(java.components,
            (std::vector<std::string>{"jre.bundle", "Contents", "Home", "bin", "java"}));
}

}  // namespace
}  // namespace platform
}  // namespace brenik
