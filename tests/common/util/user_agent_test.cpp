/*
 * Checks the user agent text from both ends and then as a whole, taking the system's name and
 * version from the running machine.
 */
#include "util/user_agent.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace brenik {
namespace platform {
namespace {

TEST(UserAgentTest, JoinsProductVersionAndSystem) {
  const std::string agent = getUserAgent("P", "1.0");
  EXPECT_EQ(agent.rfind("P/1.0(OSX ", 0), 0u) << agent;
  const std::string tail = "; " + getOSVersion() + "; x86_64)";
  // With a shorter agent the subtraction below would wrap round and substr would throw.
  ASSERT_GE(agent.size(), tail.size());
  EXPECT_EQ(agent.substr(agent.size() - tail.size()), tail) << agent;
  EXPECT_EQ(agent, "P/1.0(" + getOSFriendlyName() + tail);
}

}  // namespace
}  // namespace platform
}  // namespace brenik
