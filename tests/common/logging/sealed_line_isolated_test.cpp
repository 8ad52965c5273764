// Hidden statements through the process log, sealed to a receiver key of
// this test's own. The key must be set before the process seals its first
// line, hence a process of its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/logging/captured_log.h"
#include "logging/Internal.h"
#include "logging/sealed_line.h"
#include "logging/sealed_line_testing.h"
#include "support/logging/sealed_line_opener.h"

namespace logging {
namespace {

using ::logging::testing::CapturedLog;
using ::logging::testing::makeReceiverKeys;
using ::logging::testing::openSealedText;
using ::logging::testing::parseLine;
using ::logging::testing::ReceiverKeys;
using ::testing::MatchesRegex;
using ::testing::Optional;
using ::testing::StartsWith;

// Sends hidden statements through the process log and opens the sealed messages again with a key
// pair made for this run. The static pair is created on first use, so the environment that
// installs the public half and the tests that open texts with the pair share the same keys. The
// tests then check the layout of a sealed message, its content, and which statements are sealed at
// all.
const ReceiverKeys& receiver() {
  static const ReceiverKeys keys = makeReceiverKeys();
  return keys;
}

// GoogleTest runs the SetUp of a global environment before the first test, which puts the key in
// place before any statement is sealed. The framework takes ownership of the object registered
// below.
class SealToTestReceiver : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(detail::setReceiverPublicKeyForTesting(receiver().publicKeyHex));
  }
};
::testing::Environment* const sealToTestReceiver =
    ::testing::AddGlobalTestEnvironment(new SealToTestReceiver);

// The message parts of the captured lines, which must all be log lines.
std::vector<std::string> messagesOf(const CapturedLog& log) {
  std::vector<std::string> messages;
  for (const std::string& line : log.lines()) {
    const auto parts = parseLine(line);
    EXPECT_TRUE(parts.has_value()) << line;
    // A line that does not parse is kept whole, so the number of messages still matches the number
    // of lines and later checks show the odd text.
    messages.push_back(parts ? parts->message : line);
  }
  return messages;
}

TEST(HiddenStatementTest, KeepsTheHeadAndSealsTheMessage) {
  CapturedLog log;
  logging::log(Severity::Warning, "/src/a/widget", 88).hide() << "user " << 42;

  ASSERT_EQ(log.lines().size(), 1u);
  const auto parts = parseLine(log.lines()[0]);
  ASSERT_TRUE(parts.has_value()) << log.lines()[0];
  EXPECT_EQ(parts->severity, "Warning");
  EXPECT_EQ(parts->file, "widget");
  EXPECT_EQ(parts->line, 88u);
  // The tag takes 6 characters and the packet 64. The box takes two hex digits per byte for the 7
  // bytes of "user 42" and 36 bytes on top, so the total is 6 + 64 + 86 = 156.
  EXPECT_EQ(parts->message.size(), 6 + 64 + 2 * (7 + 36));
  EXPECT_THAT(parts->message, MatchesRegex("\\[DATA\\][0-9a-f]*"));
  EXPECT_THAT(openSealedText(parts->message, receiver().keyPair),
              Optional(std::string("user 42")));
}

TEST(HiddenStatementTest, EmptyMessageSealsToTheBoxHeaderAlone) {
  CapturedLog log;
  logging::log(Severity::Info, "f", 1).hide();

  const std::vector<std::string> messages = messagesOf(log);
  ASSERT_EQ(messages.size(), 1u);
  // With no message bytes, the box is just its 36 extra bytes, or 72 digits, which makes 142
  // characters in all.
  EXPECT_EQ(messages[0].size(), 6 + 64 + 72);
  EXPECT_THAT(openSealedText(messages[0], receiver().keyPair),
              Optional(std::string()));
}

TEST(HiddenStatementTest, LinesShareThePacketAndDifferInCiphertext) {
  CapturedLog log;
  for (int i = 0; i < 2; ++i) {
    logging::log(Severity::Error, "f", 2).hide() << "same";
  }

  const std::vector<std::string> messages = messagesOf(log);
  ASSERT_EQ(messages.size(), 2u);
  // The first 70 characters are the tag and the packet, equal in both lines; what follows must
  // differ although the message is the same.
  EXPECT_EQ(messages[0].substr(0, 70), messages[1].substr(0, 70));
  EXPECT_NE(messages[0].substr(70), messages[1].substr(70));
  for (const std::string& message : messages) {
    EXPECT_THAT(openSealedText(message, receiver().keyPair),
                Optional(std::string("same")));
  }
}

TEST(HiddenStatementTest, HiddenDebugStatementEmitsNothing) {
  CapturedLog log;
  logging::log(Severity::Debug, "f", 3).hide() << "debug detail";
  EXPECT_TRUE(log.lines().empty());

  logging::log(Severity::Info, "f", 4).hide() << "info detail";
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(HiddenStatementTest, StatementsNotHiddenStayClear) {
  CapturedLog log;
  logging::log(Severity::Info, "f", 5) << "plain " << 7;
  logging::log(Severity::Info, "f", 6).hide() << "hidden";

  const std::vector<std::string> messages = messagesOf(log);
  ASSERT_EQ(messages.size(), 2u);
  // hide() concerns its own statement alone, so the neighbour's text stays readable.
  EXPECT_EQ(messages[0], "plain 7");
  EXPECT_THAT(messages[1], StartsWith("[DATA]"));
}

}  // namespace
}  // namespace logging
