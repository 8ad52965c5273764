// Statements that log and report: what reaches the log, the client's
// current event and the report service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/utils/report_service.h"
#include "filesystem/path.h"
#include "logging/Internal.h"
#include "support/logging/captured_log.h"
#include "utils/SentryAPI.h"
#include "utils/SentryClientTesting.h"
#include "utils/SentryLogger.h"

namespace {

using ::brenik::filesystem::path;
using ::logging::testing::CapturedLog;
using ::logging::testing::parseLine;
using ::sentry::SentryClient;
using ::sentry::details::Category;
using ::sentry::details::SentryBreadCrumb;
using ::sentry::details::Severity;
using ::sentry::testing::InstalledClient;
using ::sentry::testing::SentryClientPeer;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

using LogSeverity = ::logging::Severity;

// Whole seconds, the unit in which breadcrumb timestamps are compared. A breadcrumb made in the
// same second as the reading equals it, which is why the bounds in the test are inclusive.
long long nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Lines of the request queue and of report delivery, which run on the
// client's worker while a test goes on.
bool fromNetworkLayer(const std::string& line) {
  // A line that does not parse is not taken for a network line. It stays in the observed log,
  // where the size checks of the tests will notice it.
  auto parts = parseLine(line);
  return parts && (parts->file == "NetQueue.cpp" ||
                   parts->file == "curl_init.cpp" ||
                   parts->file == "SentryHandler.cpp");
}

// Keeps the lines of the test's own statements, each with what the client
// held when the line arrived.
class ObservedLog {
 public:
  // A log line together with a snapshot of the client at its arrival. The snapshot is what lets a
  // test prove that the report was made before the line was logged.
  struct Line {
    std::string text;
    std::size_t breadCrumbs = 0;
    std::optional<std::string> eventMessage;
  };

  explicit ObservedLog(SentryClient& client) {
    // The handler keeps this and a reference to the client, so both have to stay alive and in
    // place while it is installed. That is also why copying is deleted below.
    logging::setLogHandler([this, &client](std::string_view text) {
      if (fromNetworkLayer(std::string(text))) return;
      Line line;
      line.text = std::string(text);
      // The client is questioned before mutex_ is taken, so the lock is not held during calls into
      // the client.
      line.breadCrumbs = SentryClientPeer::breadCrumbs(client).size();
      line.eventMessage = SentryClientPeer::currentEvent(client).message;
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(std::move(line));
    });
  }
  // Puts a handler that drops its text in place of the one that points to this object, so that
  // lines logged later do not reach a destroyed log.
  ~ObservedLog() { logging::setLogHandler([](std::string_view) {}); }
  ObservedLog(const ObservedLog&) = delete;
  ObservedLog& operator=(const ObservedLog&) = delete;

  std::vector<Line> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

class WithClient : public ::testing::Test {
 protected:
  // The breadcrumbs of the test's statements; those of the queue's own
  // statements are left out.
  std::vector<SentryBreadCrumb> breadCrumbs() {
    std::vector<SentryBreadCrumb> own;
    for (auto& crumb : SentryClientPeer::breadCrumbs(*client)) {
      if (crumb.message.find("NetQueue:") == std::string::npos) {
        own.push_back(std::move(crumb));
      }
    }
    return own;
  }
  std::vector<Json::Value> events() {
    return sentry::testing::postedEvents(*client, project);
  }

  // The order of these members matters: the client is made from the project name, and the log and
  // the installation both refer to the client. Destruction runs backwards, so both are gone before
  // the client is.
  const std::string project = sentry::testing::newProject();
  std::unique_ptr<SentryClient> client = sentry::testing::makeClient(project);
  ObservedLog log{*client};
  InstalledClient installed{client.get()};
};

TEST_F(WithClient, BreadCrumbStatementRecordsTheWholeLineBeforeLoggingIt) {
  const long long before = nowSeconds();
  // The log stream is joined to the breadcrumb first, and the text follows in the same expression.
  // Both sides therefore get the same line, prefix included, once the expression ends.
  sentry::logBreadCrumb(Severity::Info, "/src/a/Updater", 41, Category::Update,
                        "default")
      << logging::log(LogSeverity::Info, "/src/a/Updater", 41) << "Hello "
      << 5;
  const long long after = nowSeconds();

  ASSERT_THAT(log.lines(), SizeIs(1));
  const auto line = log.lines()[0];
  auto parts = parseLine(line.text);
  ASSERT_TRUE(parts) << line.text;
  EXPECT_EQ(parts->message, "Hello 5");
  // The count was taken inside the log handler, so 1 means that the breadcrumb was already stored
  // when its line arrived.
  EXPECT_EQ(line.breadCrumbs, 1u);

  ASSERT_THAT(breadCrumbs(), SizeIs(1));
  const SentryBreadCrumb crumb = breadCrumbs()[0];
  EXPECT_EQ(crumb.message, line.text);
  EXPECT_EQ(crumb.level, "info");
  EXPECT_EQ(crumb.category, "update");
  EXPECT_EQ(crumb.type, "default");
  EXPECT_GE(crumb.timestamp, before);
  EXPECT_LE(crumb.timestamp, after);
  // A breadcrumb is only kept by the client; on its own it posts no event.
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(WithClient, EventStatementReportsTheWholeLineBeforeLoggingIt) {
  sentry::logMessage(Severity::Error, "/src/a/Foo", 12)
      << logging::log(LogSeverity::Error, "/src/a/Foo", 12) << "Boom";

  ASSERT_THAT(log.lines(), SizeIs(1));
  EXPECT_EQ(parseLine(log.lines()[0].text)->message, "Boom");
  // Read from the client while the line was arriving, so the event was filled in before logging.
  // Its text is the culprit, "Foo(12)", then a space and the message, without the severity that
  // the log line shows.
  EXPECT_EQ(log.lines()[0].eventMessage, "Foo(12) Boom");
  const auto sent = events();
  ASSERT_THAT(sent, SizeIs(1));
  EXPECT_EQ(sent[0]["culprit"], "Foo(12)");
  EXPECT_EQ(sent[0]["message"], "Foo(12) Boom");
  EXPECT_THAT(breadCrumbs(), IsEmpty());
}

TEST_F(WithClient, StreamObjectAloneReportsItsOwnPrefixAndLogsNothing) {
  // With no log line joined, the object makes its own prefix from the severity, path and line. The
  // two kinds differ: the event reads "Foo(12) Boom", the breadcrumb "[Warning: Foo(3)] x=2".
  sentry::logMessage(Severity::Error, "/src/a/Foo", 12) << "Boom";
  sentry::logBreadCrumb(Severity::Warning, "/src/a/Foo", 3, Category::File,
                        "default")
      << "x=" << 2;

  EXPECT_THAT(log.lines(), IsEmpty());
  const auto sent = events();
  ASSERT_THAT(sent, SizeIs(1));
  EXPECT_EQ(sent[0]["culprit"], "Foo(12)");
  EXPECT_EQ(sent[0]["message"], "Foo(12) Boom");
  ASSERT_THAT(breadCrumbs(), SizeIs(1));
  EXPECT_EQ(breadCrumbs()[0].message, "[Warning: Foo(3)] x=2");
  EXPECT_EQ(breadCrumbs()[0].level, "warning");
  EXPECT_EQ(breadCrumbs()[0].category, "file");
}

TEST_F(WithClient, EmptyMessageStillReportsThePrefix) {
  // Nothing is streamed, so the report is made from the prefix alone when the temporary dies at
  // the semicolon. The message keeps the whole prefix with its trailing space, "[Info: f(1)] ",
  // while the culprit is still "f(1)".
  sentry::logMessage(Severity::Info, "/src/f", 1);
  sentry::logBreadCrumb(Severity::Info, "/src/f", 2, Category::Startup,
                        "default")
      << logging::log(LogSeverity::Info, "/src/f", 2);

  ASSERT_THAT(log.lines(), SizeIs(1));
  EXPECT_EQ(parseLine(log.lines()[0].text)->message, "");
  const auto sent = events();
  ASSERT_THAT(sent, SizeIs(1));
  EXPECT_EQ(sent[0]["culprit"], "f(1)");
  EXPECT_EQ(sent[0]["message"], "[Info: f(1)] ");
  ASSERT_THAT(breadCrumbs(), SizeIs(1));
  EXPECT_EQ(breadCrumbs()[0].message, log.lines()[0].text);
}

TEST_F(WithClient, DebugStatementsNeitherLogNorReport) {
  // Covers both kinds of report, first joined to a Debug line and then alone, since the text takes
  // a different way in each.
  sentry::logBreadCrumb(Severity::Debug, "f", 1, Category::Update, "default")
      << logging::log(LogSeverity::Debug, "f", 1) << "joined";
  sentry::logMessage(Severity::Debug, "f", 2)
      << logging::log(LogSeverity::Debug, "f", 2) << "joined";
  sentry::logBreadCrumb(Severity::Debug, "f", 3, Category::Update, "default")
      << "alone";
  sentry::logMessage(Severity::Debug, "f", 4) << "alone";

  EXPECT_THAT(log.lines(), IsEmpty());
  EXPECT_THAT(breadCrumbs(), IsEmpty());
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(WithClient, DebugReportWithALineOfAnotherLevelOnlyLogs) {
  // The severity of the report and that of the line are judged separately: Debug silences the
  // report, yet the joined Info and Warning lines are still written.
  sentry::logBreadCrumb(Severity::Debug, "f", 1, Category::Update, "default")
      << logging::log(LogSeverity::Info, "f", 1) << "crumb";
  sentry::logMessage(Severity::Debug, "f", 2)
      << logging::log(LogSeverity::Warning, "f", 2) << "event";

  ASSERT_THAT(log.lines(), SizeIs(2));
  EXPECT_EQ(parseLine(log.lines()[0].text)->message, "crumb");
  EXPECT_EQ(parseLine(log.lines()[1].text)->severity, "Warning");
  EXPECT_THAT(breadCrumbs(), IsEmpty());
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(WithClient, HiddenLinesAreReportedSealedAsTheLogGetsThem) {
  // hide is called on the log stream before any text reaches it, and std::move passes the result
  // on as an rvalue to be joined to the report.
  sentry::logBreadCrumb(Severity::Info, "/src/f", 1, Category::Startup,
                        "default")
      << std::move(logging::log(LogSeverity::Info, "/src/f", 1).hide())
      << "secret crumb";
  sentry::logMessage(Severity::Error, "/src/f", 2)
      << std::move(logging::log(LogSeverity::Error, "/src/f", 2).hide())
      << "secret event";

  const auto lines = log.lines();
  ASSERT_THAT(lines, SizeIs(2));
  auto crumbLine = parseLine(lines[0].text);
  auto eventLine = parseLine(lines[1].text);
  ASSERT_TRUE(crumbLine && eventLine);
  EXPECT_EQ(crumbLine->file, "f");
  // Only the message is sealed. The prefix stays readable, so the line still parses and shows its
  // file.
  EXPECT_THAT(crumbLine->message, StartsWith("[DATA]"));
  EXPECT_THAT(eventLine->message, StartsWith("[DATA]"));
  EXPECT_THAT(lines[0].text, Not(HasSubstr("secret")));

  ASSERT_THAT(breadCrumbs(), SizeIs(1));
  EXPECT_EQ(breadCrumbs()[0].message, lines[0].text);
  const auto sent = events();
  ASSERT_THAT(sent, SizeIs(1));
  // The event puts its own culprit in front of the same sealed text that the log received, so the
  // message is not sealed a second time with another result.
  EXPECT_EQ(sent[0]["message"], "f(2) " + eventLine->message);
  // Searches the raw body that was posted, because the plain text could also leak through a field
  // other than the message.
  const auto reports = sentry::testing::reportServer().reports(project);
  ASSERT_THAT(reports, SizeIs(1));
  EXPECT_THAT(reports[0].body, Not(HasSubstr("secret")));
}

TEST(WithoutClient, StatementsStillWriteTheirLogLines) {
  CapturedLog log;
  sentry::logBreadCrumb(Severity::Warning, "/src/Net", 7, Category::Network,
                        "default")
      << logging::log(LogSeverity::Warning, "/src/Net", 7) << "slow";
  sentry::logMessage(Severity::Error, "/src/Net", 8)
      << logging::log(LogSeverity::Error, "/src/Net", 8) << "failed";
  // With neither a client nor a joined line this text goes nowhere, which is why only two lines
  // are expected below.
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

// A path as it is given and the form in which both the breadcrumb and the log should show it.
struct PathCase {
  std::string unixy;  // "" stands for the empty path
  std::string shown;
};

// Prints the path in quotes, so that the empty one is still visible in the name of a failed case.
void PrintTo(const PathCase& c, std::ostream* out) {
  *out << '"' << c.unixy << '"';
}

// WithClient is already a test fixture, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class PathInBreadCrumb : public WithClient,
                         public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathInBreadCrumb, ShowsRegisteredFoldersAsDotsAndOthersShortened) {
  // Has to come before the statements, as the folder is replaced while their text is being made.
  client->blacklist("/Users/me");
  const path p = GetParam().unixy.empty()
                     ? path()
                     : path::fromUnixyPath(GetParam().unixy);

  // The first statement makes its own prefix and writes no log line; the second takes over a
  // joined line. Both have to show the path in the same form, and only the second appears in the
  // log.
  sentry::logBreadCrumb(Severity::Info, "f", 1, Category::File, "default")
      << "[" << p << "]";
  sentry::logBreadCrumb(Severity::Info, "f", 2, Category::File, "default")
      << logging::log(LogSeverity::Info, "f", 2) << p;

  ASSERT_THAT(breadCrumbs(), SizeIs(2));
  EXPECT_EQ(breadCrumbs()[0].message,
            "[Info: f(1)] [" + GetParam().shown + "]");
  ASSERT_THAT(log.lines(), SizeIs(1));
  EXPECT_EQ(parseLine(log.lines()[0].text)->message, GetParam().shown);
}

// "/Users/me/Library/x" lies in the registered folder, so only that part turns into dots. The
// others lose all but their last name: "a/b.txt" gives "/.../b.txt", and an absolute path has one
// more slash in front. The bare root and the empty path have nothing to shorten.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathInBreadCrumb,
    ::testing::Values(PathCase{"/Users/me/Library/x", ".../Library/x"},
                      PathCase{"/tmp/a/b.txt", "//.../b.txt"},
                      PathCase{"a/b.txt", "/.../b.txt"},
                      PathCase{"/", "/"}, PathCase{"", ""}));

TEST(WithoutClient, PathIsAlwaysShortened) {
  CapturedLog log;
  // The path that shows as ".../Library/x" while its folder is registered becomes "//.../x" here,
  // as there is no client that could know the folder.
  sentry::logBreadCrumb(Severity::Info, "f", 1, Category::File, "default")
      << logging::log(LogSeverity::Info, "f", 1)
      << path::fromUnixyPath("/Users/me/Library/x");
  ASSERT_THAT(log.lines(), SizeIs(1));
  EXPECT_EQ(parseLine(log.lines()[0]).value().message, "//.../x");
}

}  // namespace
