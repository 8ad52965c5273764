#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesystem/path.h"
#include "platform/platform.h"

namespace brenik {
namespace platform {
namespace {

// The arguments as the test binary received them, gtest's own included.
TEST(ProcessArgumentsTest, AreTheArgumentsOfMain) {
  const std::vector<std::string> args = getProcessArguments();
  EXPECT_EQ(args, ::testing::internal::GetArgvs());
  ASSERT_FALSE(args.empty());
  const filesystem::path program = filesystem::path::fromUnixyPath(args.front());
  ASSERT_FALSE(program.components.empty());
  EXPECT_EQ(program.components.back(), "common_platform_tests");
}

}  // namespace
}  // namespace platform
}  // namespace brenik
