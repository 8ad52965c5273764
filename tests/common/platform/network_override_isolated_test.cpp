// The override is process-wide state, so these tests run in a process of
// their own.

#include <gtest/gtest.h>

#include "platform/network_interfaces_testing.h"
#include "platform/platform.h"

namespace brenik {
namespace platform {
namespace {

TEST(NetworkAccessOverrideTest, ReplacesTheAnswerUntilCleared) {
  const bool systemAnswer = hasNetworkAccess();

  setNetworkAccessOverride(true);
  EXPECT_TRUE(hasNetworkAccess());
  setNetworkAccessOverride(false);
  EXPECT_FALSE(hasNetworkAccess());

  setNetworkAccessOverride(std::nullopt);
  EXPECT_EQ(hasNetworkAccess(), systemAnswer);
}

}  // namespace
}  // namespace platform
}  // namespace brenik
