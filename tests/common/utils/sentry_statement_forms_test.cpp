// The statement forms the code writes: which severity reaches the log and
// which the report, with what category and type, from which file and line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/utils/report_service.h"
#include "support/logging/captured_log.h"
#include "utils/ReportClient.h"
#include "utils/SentryBreadCrumbRecord.h"
#include "utils/SentryLogger.h"

namespace {

using ::logging::testing::CapturedLog;
using ::logging::testing::parseLine;
using ::sentry::details::SentryBreadCrumb;
using ::sentry::testing::InstalledClient;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Keeps every breadcrumb and error text it is handed, unscrubbed.
class RecordingClient final : public sentry::ReportClient {
 public:
  // Takes over the caller's record by moving it in. The same mutex guards both lists, here and in
  // the getters.
  void addBreadCrumb(SentryBreadCrumb&& breadCrumb) override {
    std::lock_guard<std::mutex> lock(mutex_);
    breadCrumbs_.push_back(std::move(breadCrumb));
  }
  void captureError(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(text);
  }
  void addTag(const std::string&, const std::string&) override {}
  // Returns the text unchanged, as blacklist does, so that the tests can compare a report with the
  // logged line character by character.
  std::string filter(const std::string& text) override { return text; }
  std::string blacklist(const std::string& text) override { return text; }

  // Hands out a copy made under the lock, so a test can inspect the result while further records
  // are added.
  std::vector<SentryBreadCrumb> breadCrumbs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return breadCrumbs_;
  }
  std::vector<std::string> errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }

 private:
  std::mutex mutex_;
  std::vector<SentryBreadCrumb> breadCrumbs_;
  std::vector<std::string> errors_;
};

// One row of the table: a statement to run and what it should leave in the log and in the report.
// An empty crumbLevel makes the test expect an error text in place of a breadcrumb.
struct FormCase {
  const char* name;
  // Runs one statement with the message "m" and returns its source line.
  std::function<unsigned long()> statement;
  const char* file;
  const char* lineSeverity;
  // Empty for an error event.
  const char* crumbLevel;
  const char* crumbCategory;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }

constexpr char kThisFile[] = "sentry_statement_forms_test.cpp";

const FormCase kForms[] = {
    {"breadcrumb",
     [] {
       BRENIK_BREADCRUMB(Info, Update) << "m";
       // The return stands directly below the statement, so __LINE__ - 1 is the statement's own
       // line. A line put between the two would make the expected number wrong.
       return static_cast<unsigned long>(__LINE__ - 1);
     },
     kThisFile, "Info", "info", "update"},
    {"breadcrumb with a milder report than its line",
     [] {
       // The first severity goes to the breadcrumb and the second to the log, hence "warning" in
       // the report beside "Error" in the line.
       BRENIK_BREADCRUMB_AS(Warning, Error, Network) << "m";
       return static_cast<unsigned long>(__LINE__ - 1);
     },
     kThisFile, "Error", "warning", "network"},
    {"breadcrumb named after a fixed source",
     [] {
       // Only the last component of the given path is shown, "Fixed", while the line number is
       // still that of the statement.
       BRENIK_BREADCRUMB_AT("/src/lib/Fixed", Error, Error, File) << "m";
       return static_cast<unsigned long>(__LINE__ - 1);
     },
     "Fixed", "Error", "error", "file"},
    {"error event",
     [] {
       BRENIK_ERROR_EVENT(Error) << "m";
       return static_cast<unsigned long>(__LINE__ - 1);
     },
     kThisFile, "Error", "", ""},
    {"error event with a milder line than its report",
     [] {
       // The report is an Error and the line a Warning. The captured text is the logged line
       // itself, so it reads Warning too.
       BRENIK_ERROR_EVENT_AS(Error, Warning) << "m";
       return static_cast<unsigned long>(__LINE__ - 1);
     },
     kThisFile, "Warning", "", ""},
};

class StatementForm : public ::testing::TestWithParam<FormCase> {
 protected:
  // The client is declared before the object that holds its address, so it is built first and
  // destroyed last.
  RecordingClient client;
  InstalledClient installed{&client};
  CapturedLog log;
};

TEST_P(StatementForm, LogsOneLineAndReportsThatLine) {
  const FormCase& c = GetParam();
  const unsigned long line = c.statement();

  // Has to be fatal, since the first element is read right after it.
  ASSERT_THAT(log.lines(), SizeIs(1));
  const std::string logged = log.lines()[0];
  const auto parts = parseLine(logged);
  ASSERT_TRUE(parts) << logged;
  EXPECT_EQ(parts->severity, c.lineSeverity);
  EXPECT_EQ(parts->file, c.file);
  EXPECT_EQ(parts->line, line);
  EXPECT_EQ(parts->message, "m");

  // Error events reach captureError alone. Their text is the whole logged line with its prefix,
  // not just the "m" that was streamed.
  if (std::string(c.crumbLevel).empty()) {
    EXPECT_THAT(client.breadCrumbs(), IsEmpty());
    EXPECT_THAT(client.errors(), ::testing::ElementsAre(logged));
    return;
  }
  EXPECT_THAT(client.errors(), IsEmpty());
  ASSERT_THAT(client.breadCrumbs(), SizeIs(1));
  const SentryBreadCrumb crumb = client.breadCrumbs()[0];
  EXPECT_EQ(crumb.message, logged);
  EXPECT_EQ(crumb.level, c.crumbLevel);
  EXPECT_EQ(crumb.category, c.crumbCategory);
  EXPECT_EQ(crumb.type, "default");
}

INSTANTIATE_TEST_SUITE_P(Forms, StatementForm, ::testing::ValuesIn(kForms));

TEST(StatementFormDebug, NeitherLogsNorReports) {
  RecordingClient client;
  InstalledClient installed{&client};
  CapturedLog log;

  // The severity is Debug for both the line and the report here, so neither side may receive
  // anything.
  BRENIK_BREADCRUMB(Debug, Update) << "crumb";
  BRENIK_ERROR_EVENT(Debug) << "event";

  EXPECT_THAT(log.lines(), IsEmpty());
  EXPECT_THAT(client.breadCrumbs(), IsEmpty());
  EXPECT_THAT(client.errors(), IsEmpty());
}

TEST(StatementFormAlone, BreadCrumbWithoutTypeHasTheDefaultType) {
  RecordingClient client;
  InstalledClient installed{&client};

  // No log line is joined to this statement, so the breadcrumb builds the prefix itself:
  // "/src/Main" and 3 become "[Info: Main(3)] ". The type argument is left out to test its
  // default.
  sentry::logBreadCrumb(sentry::details::Severity::Info, "/src/Main", 3,
                        sentry::details::Category::Startup)
      << "started";

  ASSERT_THAT(client.breadCrumbs(), SizeIs(1));
  const SentryBreadCrumb crumb = client.breadCrumbs()[0];
  EXPECT_EQ(crumb.message, "[Info: Main(3)] started");
  EXPECT_EQ(crumb.category, "startup");
  EXPECT_EQ(crumb.type, "default");
}

}  // namespace
