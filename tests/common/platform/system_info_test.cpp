/*
 * Compares the platform's account of the system with uname and getpid, and pins the fixed answers
 * of a 64-bit Mac program.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace brenik {
namespace platform {
namespace {

TEST(SystemInfoTest, DescribesTheMacProgramOnThisKernel) {
  struct utsname name;
  ASSERT_EQ(::uname(&name), 0);
  const std::string version = getOSVersion();
  // The version need only contain the kernel release, while the friendly name below must match it
  // exactly after "OSX ".
  EXPECT_NE(version.find(name.release), std::string::npos) << version;
  EXPECT_EQ(getOSFriendlyName(), "OSX " + version);
  EXPECT_EQ(getOSArchitecture(), "x86_64");
  EXPECT_EQ(getPID(), static_cast<int64_t>(::getpid()));
}

TEST(SystemInfoTest, FlagsAreThoseOfTheMacProgram) {
  EXPECT_TRUE(is64Compatible());
  EXPECT_TRUE(isOSX());
  EXPECT_FALSE(isWindows());
  EXPECT_FALSE(isLinux());
  EXPECT_FALSE(shouldUseJar());
}

}  // namespace
}  // namespace platform
}  // namespace brenik
