// Lines logged before the log file opens: a fresh process, so that nothing
// has set a handler yet.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/logging/captured_log.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "support/filesystem/temp_dir.h"

namespace {

using ::logging::Severity;
using ::logging::testing::LineParts;
using ::logging::testing::nowMicros;
using ::logging::testing::parseLine;
using ::testing::SizeIs;

// Follows lines logged before any file is open until they land in the file, and checks that they
// come first and keep the time of their own statement. linesOf splits the file's text and parses
// each line, so the test can compare severity, message and time. This works just once per process,
// since a log that is already open holds nothing back.
std::vector<LineParts> linesOf(const std::string& content) {
  std::vector<LineParts> lines;
  std::istringstream in(content);
  for (std::string line; std::getline(in, line);) {
    auto parts = parseLine(line);
    // An ASSERT cannot be used in a function that returns a value, so a bad line is reported and
    // then skipped.
    EXPECT_TRUE(parts) << line;
    if (parts) lines.push_back(*parts);
  }
  return lines;
}

TEST(HeldLines, AreWrittenFirstWithTheTimeOfTheirStatement) {
  ASSERT_FALSE(logging::isOpen());
  brenik::test::temp_dir tmp;
  // The open below does not append, so this text must vanish; if it stayed, linesOf would report
  // it as unparsable.
  tmp.write("launcher_log.txt", "previous run\n");

  const auto start = nowMicros();
  logging::log(Severity::Info, "/src/main", 1) << "Running launcher bootstrap";
  logging::log(Severity::Debug, "/src/main", 2) << "not kept";
  logging::log(Severity::Warning, "/src/main", 3) << "second";
  // Lets the clock move on, so the time of open cannot pass for theirs.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto opened = nowMicros();
  EXPECT_FALSE(logging::isOpen());

  brenik::filesystem::posix_filesystem fs;
  logging::open(fs, tmp / "launcher_log.txt", false);
  EXPECT_TRUE(logging::isOpen());
  logging::log(Severity::Info, "/src/main", 4) << "after open";

  const auto lines = linesOf(tmp.read("launcher_log.txt"));
  // Four statements run but the Debug one is dropped even while lines are held, which leaves
  // three. The ASSERT guards the indexing below.
  ASSERT_THAT(lines, SizeIs(3));
  EXPECT_EQ(lines[0].message, "Running launcher bootstrap");
  EXPECT_EQ(lines[0].severity, "Info");
  EXPECT_EQ(lines[1].message, "second");
  EXPECT_EQ(lines[1].severity, "Warning");
  EXPECT_EQ(lines[2].message, "after open");
  // The two held lines must fall between start and opened, and the line logged after the open must
  // not be earlier than opened.
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(lines[i].time, start);
    EXPECT_LT(lines[i].time, opened);
  }
  EXPECT_GE(lines[2].time, opened);
  logging::setLogHandler([](std::string_view) {});
}

}  // namespace
