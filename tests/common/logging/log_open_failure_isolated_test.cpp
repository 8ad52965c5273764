// A log file that cannot be opened: a fresh process, so that lines are still
// held when the open fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "support/logging/captured_log.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"

namespace {

using ::brenik::test::faulty_filesystem;
using ::brenik::test::fs_operation;
using ::logging::Severity;
using ::logging::testing::messagesOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Makes the opening of a log file fail and checks that no line is lost and that the error is
// reported on stderr. In the first test no file is open yet, so lines stay held until a later open
// succeeds; in the second, a file is already open and must go on receiving lines. The first test
// needs a log that nothing has opened, so it has to run before the second.
TEST(LogOpenFailure, LeavesTheLogClosedAndKeepsTheHeldLines) {
  ASSERT_FALSE(logging::isOpen());
  brenik::test::temp_dir tmp;
  const auto file = tmp / "launcher_log.txt";
  logging::log(Severity::Info, "f", 1) << "held one";
  logging::log(Severity::Error, "f", 2) << "held two";

  faulty_filesystem refusing;
  // Only this exact path is refused, so a failure count of 1 below means that the open was tried
  // once and not repeated.
  refusing.fail(fs_operation::open_file, faulty_filesystem::exactly(file),
                EACCES);
  ::testing::internal::CaptureStderr();
  logging::open(refusing, file, false);
  const std::string errors = ::testing::internal::GetCapturedStderr();

  EXPECT_FALSE(logging::isOpen());
  EXPECT_EQ(refusing.failures(), 1u);
  // One newline means the failure is reported as a single line, which must carry both the path and
  // the system's text for the error.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_THAT(errors, HasSubstr(file.toUnixyPath()));
  EXPECT_THAT(errors, HasSubstr(std::generic_category().message(EACCES)));

  // Logged after the failed open, this line must join the two held before it, in order.
  logging::log(Severity::Info, "f", 3) << "held three";
  brenik::filesystem::posix_filesystem fs;
  logging::open(fs, file, false);
  EXPECT_TRUE(logging::isOpen());
  EXPECT_THAT(messagesOf(tmp.read("launcher_log.txt")),
              ElementsAre("held one", "held two", "held three"));
  logging::setLogHandler([](std::string_view) {});
}

TEST(LogOpenFailure, AFailedSwitchKeepsWritingToTheOpenFile) {
  brenik::test::temp_dir tmp;
  brenik::filesystem::posix_filesystem fs;
  logging::open(fs, tmp / "first.txt", false);
  logging::log(Severity::Info, "f", 1) << "before";

  faulty_filesystem full;
  full.fail(fs_operation::open_file, faulty_filesystem::any_path(), ENOSPC);
  ::testing::internal::CaptureStderr();
  // The new file has to be opened before the old one is given up; otherwise "after" would have
  // nowhere to go.
  logging::open(full, tmp / "second.txt", false);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  logging::log(Severity::Info, "f", 2) << "after";

  EXPECT_THAT(errors, HasSubstr(std::generic_category().message(ENOSPC)));
  EXPECT_TRUE(logging::isOpen());
  EXPECT_THAT(messagesOf(tmp.read("first.txt")),
              ElementsAre("before", "after"));
  logging::setLogHandler([](std::string_view) {});
}

}  // namespace
