/*
 * Checks how message and confirmation boxes turn into alerts, and how the button pressed turns
 * into an answer. A replaceable sink stands between the two: the fixture installs one that records
 * each alert and returns a chosen button code. The sink is shared by the whole process, so it is
 * reset after each test. The last test covers what happens with no sink installed.
 */
#include "platform/alert.h"
#include "platform/alert_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace brenik {
namespace platform {
namespace {

class AlertTest : public testing::Test {
 protected:
  // The recording sink holds a pointer to this fixture, so it must be gone before the fixture is
  // destroyed.
  void TearDown() override { setAlertSink(nullptr); }

  // Records every alert and answers with `answer`.
  void recordAlerts(long answer) {
    setAlertSink([this, answer](const Alert& alert) {
      shown_.push_back(alert);
      return answer;
    });
  }

  std::vector<Alert> shown_;
};

TEST_F(AlertTest, MessageBoxShowsHeadingBodyAndOk) {
  recordAlerts(kAlertFirstButtonReturn);
  showMessageBox("The body.", "The heading");
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].heading, "The heading");
  EXPECT_EQ(shown_[0].text, "The body.");
  EXPECT_EQ(shown_[0].buttons, std::vector<std::string>{"OK"});
}

// "No" is the first button, and only the exact code of the second one yields false. The code after
// it and 0 both count as "No".
TEST_F(AlertTest, ConfirmationIsFalseOnlyForYes) {
  struct Case {
    long answer;
    bool expected;
  };
  const Case cases[] = {
      {kAlertFirstButtonReturn, true},    // "No"
      {kAlertSecondButtonReturn, false},  // "Yes"
      {kAlertSecondButtonReturn + 1, true},
      {0, true},
  };
  for (const Case& c : cases) {
    // All cases share one fixture. Without the clear, the second pass would find two alerts.
    shown_.clear();
    recordAlerts(c.answer);
    EXPECT_EQ(showConfirmationBox("Body", "Heading"), c.expected) << c.answer;
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].heading, "Heading");
    EXPECT_EQ(shown_[0].text, "Body");
    EXPECT_EQ(shown_[0].buttons, (std::vector<std::string>{"No", "Yes"}));
  }
}

TEST_F(AlertTest, DefaultSinkWritesToStandardErrorAndTakesTheDefaultButton) {
  // The replaced sink would answer "Yes" and record the alert, so a reset without effect would
  // show as a false answer and a filled list.
  recordAlerts(kAlertSecondButtonReturn);
  setAlertSink(nullptr);

  testing::internal::CaptureStderr();
  showMessageBox("Cannot start.", "Error");
  const bool confirmed = showConfirmationBox("Retry?", "Update failed");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error\nCannot start.\nUpdate failed\nRetry?\n");
  EXPECT_TRUE(confirmed);
  EXPECT_TRUE(shown_.empty());
}

}  // namespace
}  // namespace platform
}  // namespace brenik
