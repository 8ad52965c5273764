// The log file: truncation or appending, missing folders, switching handlers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/logging/captured_log.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "support/filesystem/temp_dir.h"

namespace {

using ::logging::Severity;
using ::logging::testing::messagesOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::SizeIs;

// Checks what logging::open with a path does to a file on disk: whether it keeps old content,
// creates folders and receives each line promptly. The log is shared by the whole process, so a
// test opens its file, logs, and reads the file back through tmp while the log still has it open.
// TearDown then swaps in a handler that drops lines, which must happen before the folder is
// removed.
class LogFileTest : public brenik::test::temp_dir_test {
 protected:
  // Leaves the test's file behind before the folder goes.
  void TearDown() override {
    logging::setLogHandler([](std::string_view) {});
  }

  // As a fixture member it lives until after TearDown, so it is still there when the log lets go
  // of the file.
  brenik::filesystem::posix_filesystem fs;
};

TEST_F(LogFileTest, WithoutAppendTheFileIsTruncated) {
  tmp.write("launcher_log.txt", "old line\n");
  logging::open(fs, tmp / "launcher_log.txt", false);
  logging::log(Severity::Info, "/src/widget", 3) << "new";

  const std::string content = tmp.read("launcher_log.txt");
  EXPECT_THAT(messagesOf(content), ElementsAre("new"));
  EXPECT_EQ(content.back(), '\n');
  EXPECT_TRUE(logging::isOpen());
}

TEST_F(LogFileTest, WithAppendTheContentIsKeptAndLinesAreAdded) {
  tmp.write("launcher_log.txt", "old line\n");
  logging::open(fs, tmp / "launcher_log.txt", true);
  logging::log(Severity::Warning, "/src/widget", 3) << "added";

  const std::string content = tmp.read("launcher_log.txt");
  // rfind with position 0 tests the prefix alone. It has to be an ASSERT, because substr(9) below
  // throws on a shorter text; 9 is the length of "old line" plus its newline.
  ASSERT_EQ(content.rfind("old line\n", 0), 0u) << content;
  EXPECT_THAT(messagesOf(content.substr(9)), ElementsAre("added"));
}

TEST_F(LogFileTest, EveryLineIsOnDiskAsSoonAsItsStatementEnds) {
  logging::open(fs, tmp / "launcher_log.txt", false);
  logging::log(Severity::Info, "f", 1) << "first";
  // The stream is a temporary that ends with its statement, so the line must be readable right
  // here, with no later flush or close to help it.
  EXPECT_THAT(messagesOf(tmp.read("launcher_log.txt")), ElementsAre("first"));
  logging::log(Severity::Info, "f", 2) << "second";
  EXPECT_THAT(messagesOf(tmp.read("launcher_log.txt")),
              ElementsAre("first", "second"));
}

TEST_F(LogFileTest, EmptyMessageWritesTheHeadAndTheNewline) {
  logging::open(fs, tmp / "launcher_log.txt", false);
  logging::log(Severity::Info, "/src/widget", 12);
  const std::string content = tmp.read("launcher_log.txt");
  ASSERT_THAT(messagesOf(content), ElementsAre(""));
  // With nothing streamed, the blank that closes the head stays in front of the newline.
  EXPECT_THAT(content, EndsWith(": widget(12)] \n"));
}

TEST_F(LogFileTest, MissingFoldersAreCreated) {
  logging::open(fs, tmp / "a/b/launcher_log.txt", false);
  logging::log(Severity::Info, "f", 1) << "deep";
  EXPECT_THAT(messagesOf(tmp.read("a/b/launcher_log.txt")),
              ElementsAre("deep"));
}

TEST_F(LogFileTest, ResetReturnsToTheFileWithoutLosingLines) {
  logging::open(fs, tmp / "launcher_log.txt", false);
  logging::log(Severity::Info, "f", 1) << "to the file";
  {
    logging::testing::CapturedLog captured;
    logging::log(Severity::Info, "f", 2) << "to the handler";
    EXPECT_THAT(captured.lines(), SizeIs(1));
    // The reset comes while captured is still in scope, so the third line reaches the file because
    // of the reset and not because the capture ended.
    logging::resetLogHandler();
    logging::log(Severity::Info, "f", 3) << "to the file again";
    EXPECT_THAT(captured.lines(), SizeIs(1));
  }
  EXPECT_THAT(messagesOf(tmp.read("launcher_log.txt")),
              ElementsAre("to the file", "to the file again"));
  EXPECT_TRUE(logging::isOpen());
}

TEST_F(LogFileTest, DebugLinesNeverReachTheFile) {
  logging::open(fs, tmp / "launcher_log.txt", false);
  logging::log(Severity::Debug, "f", 1) << "detail";
  logging::log(Severity::Info, "f", 2) << "info";
  EXPECT_THAT(messagesOf(tmp.read("launcher_log.txt")), ElementsAre("info"));
}

}  // namespace
