// What becomes of queued reports when the process exits: the client is
// never destroyed, so the exit itself must give them their time and then
// stop the client's worker. Each case runs in a child process that exits;
// the fake report service, run by the parent, tells what reached it.
// Isolated: the client pointer and the exit handlers are process-wide.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/utils/report_service.h"
#include "logging/Internal.h"
#include "utils/SentryAPI.h"
#include "utils/SentryLogger.h"

namespace {

using ::sentry::testing::makeClient;
using ::sentry::testing::newProject;
using ::testing::SizeIs;

// Shorter than the program's, to keep the test quick; a report that is
// answered at once still has ample time.
constexpr std::chrono::milliseconds EXIT_GRACE{300};

// In the child: makes the process's client, reports `text` and exits
// without destroying the client, as the program does.
[[noreturn]] void reportAndExit(brenik::test::test_server& server,
                                const std::string& project,
                                const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(sentry::SentryClient::instanceMutex);
    sentry::SentryClient::instance =
        makeClient(server, project, {}, EXIT_GRACE).release();
  }
  sentry::logMessage(sentry::details::Severity::Error, "/src/Main", 7)
      << logging::log(logging::Severity::Error, "/src/Main", 7) << text;
  std::exit(0);
}

class ExitTest : public ::testing::Test {
 protected:
  // Forked at the statement, so that the child talks to the parent's
  // server. The server is no static object: the child's exit must not
  // destroy it (and its certificates) under the parent.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }

  brenik::test::test_server server;
  const std::string project = newProject();
};

TEST_F(ExitTest, TheLastReportIsSentBeforeTheProcessEnds) {
  EXPECT_EXIT(reportAndExit(server, project, "last words"),
              ::testing::ExitedWithCode(0), "");

  const auto reports = server.reports(project);
  ASSERT_THAT(reports, SizeIs(1));
  EXPECT_EQ(sentry::testing::parseJson(reports[0].body)["message"],
            "Main(7) last words");
}

TEST_F(ExitTest, AReportWithoutAnswerIsStoppedAfterTheGrace) {
  server.report_answer(project, "hold");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(reportAndExit(server, project, "unanswered"),
              ::testing::ExitedWithCode(0), "");
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(server.report_count(project), 1);
  // Without the stop the exit would wait for the report's 20 s limit.
  EXPECT_LT(took, std::chrono::seconds(10));
}

}  // namespace
