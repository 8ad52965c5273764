// Hidden statements when the key exchange refuses the receiver key. The key
// must be set before the process seals its first line, hence a process of
// its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/logging/captured_log.h"
#include "logging/Internal.h"
#include "logging/sealed_line.h"
#include "logging/sealed_line_testing.h"

namespace logging {
namespace {

using ::logging::testing::CapturedLog;
using ::testing::EndsWith;

class SealToRefusedKey : public ::testing::Environment {
 public:
  void SetUp() override {
    // The all-zero point: every exchange with it yields an all-zero secret.
    ASSERT_TRUE(detail::setReceiverPublicKeyForTesting(std::string(64, '0')));
  }
};
::testing::Environment* const sealToRefusedKey =
    ::testing::AddGlobalTestEnvironment(new SealToRefusedKey);

TEST(RefusedKeyTest, HiddenLinesLoseTheirMessageAndOtherLinesStay) {
  CapturedLog log;
  logging::log(Severity::Info, "/src/widget", 10).hide() << "secret one";
  logging::log(Severity::Info, "/src/widget", 11) << "plain";
  logging::log(Severity::Info, "/src/widget", 12).hide() << "secret two";

  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], EndsWith(": widget(10)] [DATA SAVE FAILED]"));
  EXPECT_THAT(lines[1], EndsWith(": widget(11)] plain"));
  EXPECT_THAT(lines[2], EndsWith(": widget(12)] [DATA SAVE FAILED]"));
}

}  // namespace
}  // namespace logging
