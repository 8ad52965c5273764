// Lines as the log emits them: head, message, which statements emit nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/logging/captured_log.h"
#include "logging/Internal.h"
#include "logging/enum_name.h"

namespace {

using ::logging::Severity;
using ::logging::testing::CapturedLog;
using ::logging::testing::nowMicros;
using ::logging::testing::parseLine;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Checks the text of emitted lines and the life of the stream that builds them. A statement
// collects its message in a LogStream, which emits one line when it is destroyed; CapturedLog
// receives it and parseLine splits it for comparison. The HeadCase table covers severities and
// file names, while separate tests cover moves, failed streams, hidden messages, threads and
// switching between log systems. The last tests cover the lookup of enum names.
struct HeadCase {
  Severity severity;
  std::string file;
  unsigned int line;
  std::string message;
  // Expected parts of the emitted line.
  std::string severityName;
  std::string fileName;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case,
// instead of dumping the bytes of the struct. The severity is printed as a number, so the
// out-of-range value 7 is readable too.
void PrintTo(const HeadCase& c, std::ostream* out) {
  *out << static_cast<int>(c.severity) << " \"" << c.file << '"';
}

class LogLineTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(LogLineTest, HeadNamesSeverityUtcTimeFileAndLine) {
  const HeadCase& c = GetParam();
  CapturedLog log;
  const auto before = nowMicros();
  logging::log(c.severity, c.file, c.line) << c.message;
  const auto after = nowMicros();

  ASSERT_THAT(log.lines(), SizeIs(1));
  const std::string text = log.lines()[0];
  auto parts = parseLine(text);
  ASSERT_TRUE(parts) << text;
  EXPECT_EQ(parts->severity, c.severityName);
  EXPECT_EQ(parts->file, c.fileName);
  EXPECT_EQ(parts->line, c.line);
  EXPECT_EQ(parts->message, c.message);
  // The time is the statement's, in UTC, to the microsecond.
  EXPECT_GE(parts->time, before);
  EXPECT_LE(parts->time, after);
}

// The edge cases are a path that is just "/", which stays "/", an empty path, which stays empty,
// and a severity of 7, which must give INVALID rather than read past the names.
INSTANTIATE_TEST_SUITE_P(
    Heads, LogLineTest,
    ::testing::Values(
        HeadCase{Severity::Warning, "/src/a/b/widget", 88, "x", "Warning",
                 "widget"},
        HeadCase{Severity::Info, "/a/b/c", 1, "m", "Info", "c"},
        HeadCase{Severity::Error, "c", 2, "m", "Error", "c"},
        HeadCase{Severity::Fatal, "/", 3, "m", "Fatal", "/"},
        HeadCase{Severity::Info, "", 12, "m", "Info", ""},
        HeadCase{static_cast<Severity>(7), "f.cpp", 4, "m", "INVALID",
                 "f.cpp"},
        HeadCase{Severity::Info, "src/x.cpp", 5, "", "Info", "x.cpp"}));

TEST(LogLine, MessagePartsFollowTheHeadInOrder) {
  CapturedLog log;
  logging::log(Severity::Info, "/src/widget", 7) << "count " << 42 << ' '
                                                  << 1.5 << " done";
  ASSERT_THAT(log.lines(), SizeIs(1));
  auto parts = parseLine(log.lines()[0]);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->message, "count 42 1.5 done");
}

TEST(LogLine, DebugStatementsEmitNothing) {
  CapturedLog log;
  logging::log(Severity::Debug, "/src/widget", 1) << "detail " << 3;
  logging::log(Severity::Debug, "/src/widget", 2);
  logging::log(Severity::Info, "/src/widget", 3) << "kept";
  ASSERT_THAT(log.lines(), SizeIs(1));
  EXPECT_EQ(parseLine(log.lines()[0])->message, "kept");
}

TEST(LogLine, StreamInFailedStateEmitsNothing) {
  CapturedLog log;
  {
    // The stream is named so that its state can be spoiled before the destructor runs at the end
    // of the block, where the line would otherwise be emitted.
    logging::LogStream stream = logging::log(Severity::Error, "f", 1);
    stream << "half";
    stream.setstate(std::ios::failbit);
  }
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST(LogLine, MoveAssignmentHandsTheLineOverAndLeavesTheSourceSilent) {
  CapturedLog log;
  {
    logging::LogStream target;  // disabled, like a statement object's member
    {
      logging::LogStream source = logging::log(Severity::Info, "/s/f", 9);
      source << "first";
      // The move takes along the head, the text so far and the duty to emit. Were the source still
      // active, its destruction at the end of the inner block would already produce a line.
      target = std::move(source);
    }  // the source now holds the disabled state: no line
    EXPECT_THAT(log.lines(), IsEmpty());
    target << " second";
  }
  ASSERT_THAT(log.lines(), SizeIs(1));
  auto parts = parseLine(log.lines()[0]);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->file, "f");
  EXPECT_EQ(parts->message, "first second");
}

TEST(LogLine, MoveConstructionEmitsTheTextOnce) {
  CapturedLog log;
  {
    logging::LogStream source = logging::log(Severity::Info, "f", 1);
    source << "once";
    // Locals are destroyed in reverse order, so moved emits first and source goes after it; a
    // source still holding its text would add a second line.
    logging::LogStream moved(std::move(source));
  }
  ASSERT_THAT(log.lines(), SizeIs(1));
  EXPECT_EQ(parseLine(log.lines()[0])->message, "once");
}

TEST(LogLine, HiddenLineKeepsItsHeadAndNeverShowsTheMessage) {
  CapturedLog log;
  logging::log(Severity::Warning, "/src/widget", 5).hide() << "password 1234";
  ASSERT_THAT(log.lines(), SizeIs(1));
  const std::string line = log.lines()[0];
  auto parts = parseLine(line);
  ASSERT_TRUE(parts) << line;
  EXPECT_EQ(parts->file, "widget");
  // The prefix has no closing bracket on purpose: it fits both a sealed text, "[DATA]" and digits,
  // and the "[DATA SAVE FAILED]" given when sealing is refused.
  EXPECT_THAT(parts->message, StartsWith("[DATA"));
  EXPECT_EQ(line.find("password"), std::string::npos);
}

TEST(LogLine, LinesOfManyThreadsArriveWholeAndNoneIsLost) {
  CapturedLog log;
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // Each statement has its own stream, so threads meet only when finished lines are handed
        // over.
        logging::log(Severity::Info, "f", 1) << "thread " << t << " line " << i;
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<std::vector<int>> seen(kThreads);
  for (const std::string& line : log.lines()) {
    auto parts = parseLine(line);
    ASSERT_TRUE(parts) << line;
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(parts->message.c_str(), "thread %d line %d", &t, &i),
              2);
    // at() throws for a thread number outside 0 to 7, so a garbled line cannot write outside the
    // vector.
    seen.at(t).push_back(i);
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_THAT(seen[t], SizeIs(kLines));
    // Lines of one thread must keep their order, 0 to 199. Nothing is asked of the order between
    // threads, which the scheduler decides.
    for (int i = 0; i < kLines; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST(LogHandle, DestroyingACopyOfTheSharedHandleDoesNotEndLogging) {
  CapturedLog log;
  ASSERT_NE(logging::share(), nullptr);
  { logging::LogHandle copy = *logging::share(); }
  logging::log(Severity::Info, "f", 1) << "still logging";
  EXPECT_THAT(log.lines(), SizeIs(1));
}

TEST(LogHandle, OpenWithAnotherHandleWritesIntoThatSystem) {
  CapturedLog ownLog;
  // This copy is the way back: after the switch to host, it is what the test passes to open to
  // restore the first system.
  logging::LogHandle own = *logging::share();
  std::vector<std::string> other;
  // Declared after other, so it is destroyed before the vector that its handler refers to.
  logging::LogHandle host;
  host->setHandler(
      [&other](std::string_view line) { other.emplace_back(line); });

  logging::open(host);
  logging::log(Severity::Info, "f", 1) << "to the host";
  logging::open(own);  // back to the test binary's own system
  logging::log(Severity::Info, "f", 2) << "to our own";

  ASSERT_THAT(other, SizeIs(1));
  EXPECT_EQ(parseLine(other[0])->message, "to the host");
  ASSERT_THAT(ownLog.lines(), SizeIs(1));
  EXPECT_EQ(parseLine(ownLog.lines()[0])->message, "to our own");
  EXPECT_TRUE(logging::isOpen());
}

TEST(SeverityName, NamesEveryValueAndInvalidOutsideTheTable) {
  EXPECT_EQ(logging::severityName(Severity::Debug), "Debug");
  EXPECT_EQ(logging::severityName(Severity::Info), "Info");
  EXPECT_EQ(logging::severityName(Severity::Warning), "Warning");
  EXPECT_EQ(logging::severityName(Severity::Error), "Error");
  EXPECT_EQ(logging::severityName(Severity::Fatal), "Fatal");
  // Values on both sides of the table, negative as well as too large, must be caught.
  EXPECT_EQ(logging::severityName(static_cast<Severity>(-1)), "INVALID");
  EXPECT_EQ(logging::severityName(static_cast<Severity>(5)), "INVALID");
}

// A name table whose texts carry initialisers, as generated tables may.
enum class Shade { Light = 3, Dark = 9 };
// Pairs values and names by position: entry 0 is Shade::Light with "Light = 3", entry 1 is
// Shade::Dark with "Dark=9". The value itself is no index, as 9 lies far outside a table of two.
struct ShadeReflectionInfo {
  static const std::array<Shade, 2>& values() {
    static const std::array<Shade, 2> table = {Shade::Light, Shade::Dark};
    return table;
  }
  static const std::array<const char*, 2>& namesInternal() {
    static const std::array<const char*, 2> table = {"Light = 3", "Dark=9"};
    return table;
  }
};

TEST(EnumName, CutsTheTextAtItsFirstBlankOrEqualsSign) {
  // "Light = 3" is cut at the blank and "Dark=9" at the equals sign, so both stop characters are
  // exercised.
  EXPECT_EQ(logging::enumName<ShadeReflectionInfo>(Shade::Light), "Light");
  EXPECT_EQ(logging::enumName<ShadeReflectionInfo>(Shade::Dark), "Dark");
  // 0 would be a usable index but is not among the listed values, so a lookup by position instead
  // of by value would wrongly return a name.
  EXPECT_EQ(logging::enumName<ShadeReflectionInfo>(static_cast<Shade>(0)),
            "INVALID");
}

}  // namespace
