// Statements that log and report: what reaches the log and the client.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <utility>

#include "support/logging/captured_log.h"
#include "common/utils/recording_client.h"
#include "filesystem/path.h"
#include "logging/Internal.h"
#include "utils/SentryLogger.h"

namespace {

using ::brenik::filesystem::path;
using ::logging::testing::CapturedLog;
using ::logging::testing::parseLine;
using ::sentry::details::Category;
using ::sentry::details::Severity;
using ::sentry::testing::InstalledClient;
using ::sentry::testing::RecordingClient;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

using LogSeverity = ::logging::Severity;

long long nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class WithClient : public ::testing::Test {
 protected:
  CapturedLog log;
  RecordingClient client{log};
  InstalledClient installed{&client};
};

TEST_F(WithClient, BreadCrumbStatementRecordsTheWholeLineBeforeLoggingIt) {
  const long long before = nowSeconds();
  sentry::logBreadCrumb(Severity::Info, "/src/a/Updater", 41, Category::Update,
                        "default")
      << logging::log(LogSeverity::Info, "/src/a/Updater", 41) << "Hello "
      << 5;
  const long long after = nowSeconds();

  ASSERT_THAT(log.lines(), SizeIs(1));
  const std::string line = log.lines()[0];
  auto parts = parseLine(line);
  ASSERT_TRUE(parts) << line;
  EXPECT_EQ(parts->message, "Hello 5");

  ASSERT_THAT(client.breadCrumbs, SizeIs(1));
  const auto& crumb = client.breadCrumbs[0];
  EXPECT_EQ(crumb.message, line);
  EXPECT_EQ(crumb.level, "info");
  EXPECT_EQ(crumb.category, "update");
  EXPECT_EQ(crumb.type, "default");
  EXPECT_GE(crumb.timestamp, before);
  EXPECT_LE(crumb.timestamp, after);
  EXPECT_EQ(client.breadCrumbCalls[0].linesBefore, 0u);
  EXPECT_THAT(client.errors, IsEmpty());
}

TEST_F(WithClient, EventStatementReportsTheWholeLineBeforeLoggingIt) {
  sentry::logMessage(Severity::Error, "/src/a/Foo", 12)
      << logging::log(LogSeverity::Error, "/src/a/Foo", 12) << "Boom";

  ASSERT_THAT(log.lines(), SizeIs(1));
  EXPECT_EQ(parseLine(log.lines()[0])->message, "Boom");
  EXPECT_THAT(client.errors, ElementsAre(log.lines()[0]));
  EXPECT_EQ(client.errorCalls[0].linesBefore, 0u);
  EXPECT_THAT(client.breadCrumbs, IsEmpty());
}

TEST_F(WithClient, StreamObjectAloneReportsItsOwnPrefixAndLogsNothing) {
  sentry::logMessage(Severity::Error, "/src/a/Foo", 12) << "Boom";
  sentry::logBreadCrumb(Severity::Warning, "/src/a/Foo", 3, Category::File,
                        "default")
      << "x=" << 2;

  EXPECT_THAT(log.lines(), IsEmpty());
  EXPECT_THAT(client.errors, ElementsAre("[Error: Foo(12)] Boom"));
  ASSERT_THAT(client.breadCrumbs, SizeIs(1));
  EXPECT_EQ(client.breadCrumbs[0].message, "[Warning: Foo(3)] x=2");
  EXPECT_EQ(client.breadCrumbs[0].level, "warning");
  EXPECT_EQ(client.breadCrumbs[0].category, "file");
}

TEST_F(WithClient, EmptyMessageStillReportsThePrefix) {
  sentry::logMessage(Severity::Info, "/src/f", 1);
  sentry::logBreadCrumb(Severity::Info, "/src/f", 2, Category::Startup,
                        "default")
      << logging::log(LogSeverity::Info, "/src/f", 2);

  ASSERT_THAT(log.lines(), SizeIs(1));
  EXPECT_EQ(parseLine(log.lines()[0])->message, "");
  EXPECT_THAT(client.errors, ElementsAre("[Info: f(1)] "));
  ASSERT_THAT(client.breadCrumbs, SizeIs(1));
  EXPECT_EQ(client.breadCrumbs[0].message, log.lines()[0]);
}

TEST_F(WithClient, DebugStatementsNeitherLogNorReport) {
  sentry::logBreadCrumb(Severity::Debug, "f", 1, Category::Update, "default")
      << logging::log(LogSeverity::Debug, "f", 1) << "joined";
  sentry::logMessage(Severity::Debug, "f", 2)
      << logging::log(LogSeverity::Debug, "f", 2) << "joined";
  sentry::logBreadCrumb(Severity::Debug, "f", 3, Category::Update, "default")
      << "alone";
  sentry::logMessage(Severity::Debug, "f", 4) << "alone";

  EXPECT_THAT(log.lines(), IsEmpty());
  EXPECT_THAT(client.breadCrumbs, IsEmpty());
  EXPECT_THAT(client.errors, IsEmpty());
}

TEST_F(WithClient, DebugReportWithALineOfAnotherLevelOnlyLogs) {
  sentry::logBreadCrumb(Severity::Debug, "f", 1, Category::Update, "default")
      << logging::log(LogSeverity::Info, "f", 1) << "crumb";
  sentry::logMessage(Severity::Debug, "f", 2)
      << logging::log(LogSeverity::Warning, "f", 2) << "event";

  ASSERT_THAT(log.lines(), SizeIs(2));
  EXPECT_EQ(parseLine(log.lines()[0])->message, "crumb");
  EXPECT_EQ(parseLine(log.lines()[1])->severity, "Warning");
  EXPECT_THAT(client.breadCrumbs, IsEmpty());
  EXPECT_THAT(client.errors, IsEmpty());
}

TEST_F(WithClient, ClientIsCalledWithoutHoldingTheInstanceMutex) {
  sentry::logBreadCrumb(Severity::Info, "f", 1, Category::Config, "default")
      << logging::log(LogSeverity::Info, "f", 1) << "crumb";
  sentry::logMessage(Severity::Error, "f", 2) << "event";

  ASSERT_THAT(client.breadCrumbCalls, SizeIs(1));
  ASSERT_THAT(client.errorCalls, SizeIs(1));
  EXPECT_TRUE(client.breadCrumbCalls[0].instanceMutexFree);
  EXPECT_TRUE(client.errorCalls[0].instanceMutexFree);
}

TEST_F(WithClient, AdoptedHiddenLineStaysSealedInTheLog) {
  sentry::logBreadCrumb(Severity::Info, "/src/f", 1, Category::Startup,
                        "default")
      << std::move(logging::log(LogSeverity::Info, "/src/f", 1).hide())
      << "secret";

  ASSERT_THAT(log.lines(), SizeIs(1));
  auto parts = parseLine(log.lines()[0]);
  ASSERT_TRUE(parts) << log.lines()[0];
  EXPECT_EQ(parts->file, "f");
  EXPECT_THAT(parts->message, StartsWith("[DATA"));
  EXPECT_THAT(log.lines()[0], Not(HasSubstr("secret")));
}

TEST(WithoutClient, StatementsStillWriteTheirLogLines) {
  CapturedLog log;
  sentry::logBreadCrumb(Severity::Warning, "/src/Net", 7, Category::Network,
                        "default")
      << logging::log(LogSeverity::Warning, "/src/Net", 7) << "slow";
  sentry::logMessage(Severity::Error, "/src/Net", 8)
      << logging::log(LogSeverity::Error, "/src/Net", 8) << "failed";
  sentry::logMessage(Severity::Error, "/src/Net", 9) << "alone, unlogged";

  ASSERT_THAT(log.lines(), SizeIs(2));
  auto first = parseLine(log.lines()[0]);
  auto second = parseLine(log.lines()[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->severity, "Warning");
  EXPECT_EQ(first->file, "Net");
  EXPECT_EQ(first->line, 7u);
  EXPECT_EQ(first->message, "slow");
  EXPECT_EQ(second->severity, "Error");
  EXPECT_EQ(second->message, "failed");
}

struct PathCase {
  std::string unixy;  // "" stands for the empty path
  std::string shown;
};

void PrintTo(const PathCase& c, std::ostream* out) {
  *out << '"' << c.unixy << '"';
}

class PathInBreadCrumb : public WithClient,
                         public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathInBreadCrumb, ShowsRegisteredFoldersAsDotsAndOthersShortened) {
  client.registered.push_back("/Users/me");
  const path p = GetParam().unixy.empty()
                     ? path()
                     : path::fromUnixyPath(GetParam().unixy);

  sentry::logBreadCrumb(Severity::Info, "f", 1, Category::File, "default")
      << "[" << p << "]";
  sentry::logBreadCrumb(Severity::Info, "f", 2, Category::File, "default")
      << logging::log(LogSeverity::Info, "f", 2) << p;

  ASSERT_THAT(client.breadCrumbs, SizeIs(2));
  EXPECT_EQ(client.breadCrumbs[0].message,
            "[Info: f(1)] [" + GetParam().shown + "]");
  ASSERT_THAT(log.lines(), SizeIs(1));
  EXPECT_EQ(parseLine(log.lines()[0])->message, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathInBreadCrumb,
    ::testing::Values(PathCase{"/Users/me/Library/x", ".../Library/x"},
                      PathCase{"/tmp/a/b.txt", "//.../b.txt"},
                      PathCase{"a/b.txt", "/.../b.txt"},
                      PathCase{"/", "/"}, PathCase{"", ""}));

TEST(WithoutClient, PathIsAlwaysShortened) {
  CapturedLog log;
  sentry::logBreadCrumb(Severity::Info, "f", 1, Category::File, "default")
      << logging::log(LogSeverity::Info, "f", 1)
      << path::fromUnixyPath("/Users/me/Library/x");
  ASSERT_THAT(log.lines(), SizeIs(1));
  EXPECT_EQ(parseLine(log.lines()[0])->message, "//.../x");
}

}  // namespace
