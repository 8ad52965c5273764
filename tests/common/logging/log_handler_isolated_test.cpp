// Handlers set before any log file: a fresh process, so that lines are held
// when the first handler comes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/logging/captured_log.h"
#include "logging/Internal.h"

namespace {

using ::logging::Severity;
using ::logging::testing::parseLine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Collector {
 public:
  logging::LineHandler handler() {
    return [this](std::string_view line) {
      auto parts = parseLine(std::string(line));
      messages.push_back(parts ? parts->message : std::string(line));
    };
  }
  std::vector<std::string> messages;
};

TEST(LogHandler, GetsTheHeldLinesInOrderThenEveryLaterLine) {
  ASSERT_FALSE(logging::isOpen());
  logging::log(Severity::Info, "f", 1) << "one";
  logging::log(Severity::Warning, "f", 2) << "two";

  Collector first;
  logging::setLogHandler(first.handler());
  EXPECT_TRUE(logging::isOpen());
  logging::log(Severity::Info, "f", 3) << "three";
  EXPECT_THAT(first.messages, ElementsAre("one", "two", "three"));

  // The held lines were handed over once: the next handler starts empty.
  Collector second;
  logging::setLogHandler(second.handler());
  EXPECT_THAT(second.messages, IsEmpty());
  logging::log(Severity::Info, "f", 4) << "four";
  EXPECT_THAT(second.messages, ElementsAre("four"));
  EXPECT_THAT(first.messages, ElementsAre("one", "two", "three"));
  logging::setLogHandler([](std::string_view) {});
}

TEST(LogHandler, ResetBeforeAnyFileKeepsLinesUntilAHandlerComes) {
  // No file was opened in this process, so there is no writer to go back to.
  logging::resetLogHandler();
  logging::log(Severity::Info, "f", 1) << "one";
  // A second reset finds lines kept: they must stay, and nothing may fail.
  logging::resetLogHandler();
  logging::log(Severity::Info, "f", 2) << "two";

  Collector later;
  logging::setLogHandler(later.handler());
  EXPECT_THAT(later.messages, ElementsAre("one", "two"));
  logging::setLogHandler([](std::string_view) {});
}

}  // namespace
