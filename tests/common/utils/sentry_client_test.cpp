// The crash-report client against the local fake report service: what it
// sends, what it scrubs, when it backs off and when it sends nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/utils/report_service.h"
#include "logging/Internal.h"
#include "reflection/JsonParseContext.h"
#include "support/logging/captured_log.h"
#include "utils/SentryAPI.h"
#include "utils/SentryClientTesting.h"
#include "utils/SentryLogger.h"

namespace {

using ::logging::testing::CapturedLog;
using ::logging::testing::parseLine;
using ::sentry::SentryClient;
using ::sentry::details::Configuration;
using ::sentry::details::SentryBreadCrumb;
using ::sentry::testing::InstalledClient;
using ::sentry::testing::makeClient;
using ::sentry::testing::newProject;
using ::sentry::testing::postedEvents;
using ::sentry::testing::reportServer;
using ::sentry::testing::SentryClientPeer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::Pair;
using ::testing::SizeIs;
using ::testing::StartsWith;

// A limit, not a delay: tests assert that flush returned true, so running into it fails the test
// instead of letting it read an incomplete set of reports.
constexpr auto FLUSH_TIMEOUT = std::chrono::seconds(30);

long long nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

SentryBreadCrumb crumb(const std::string& message) {
  SentryBreadCrumb record("warning", "update", "default");
  record.message = message;
  return record;
}

// (severity, message) of the lines that report delivery logged.
std::vector<std::pair<std::string, std::string>> deliveryLines(
    const CapturedLog& log) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const std::string& line : log.lines()) {
    auto parts = parseLine(line);
    if (parts && parts->file == "SentryHandler.cpp") {
      lines.emplace_back(parts->severity, parts->message);
    }
  }
  return lines;
}

TEST(Configuration, DerivesTheStoreUrlAndNeedsEveryPart) {
  const Configuration full("https", "key", "h", "7");
  EXPECT_EQ(full.baseUrl, "https://h");
  EXPECT_EQ(full.storeUrl, "https://h/api/7/store/");
  EXPECT_TRUE(full.enabled);

  EXPECT_FALSE(Configuration("https", "", "h", "7").enabled);
  EXPECT_FALSE(Configuration("https", "key", "", "7").enabled);
  EXPECT_FALSE(Configuration("https", "key", "h", "").enabled);
  EXPECT_FALSE(Configuration("", "key", "h", "7").enabled);

  // Configuration takes scheme, key, host and project, but SentryClient takes release, host,
  // project and key. All of them are strings, so swapped arguments still compile. The client picks
  // https itself.
  EXPECT_EQ(SentryClient("r", "h", "7", "key").getConfiguration().scheme,
            "https");
}

// The search goes on behind each inserted text. Doubling the letters of "aaa" therefore ends after
// three matches with six letters, where a search that looked at its own output would find a new
// "a" for ever. "aaaa" has matches at 0 and 2 and gives "aa"; those two letters are not joined
// into a further match. An empty search text matches nothing and leaves the input alone.
TEST(ReplaceAll, NeverSearchesAReplacementAgain) {
  using sentry::details::replaceAll;
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(replaceAll("aaaa", "aa", "a"), "aa");
  EXPECT_EQ(replaceAll("x/Users/me/y/Users/me", "/Users/me", "..."),
            "x.../y...");
}

// A text of three characters is handed back but not listed, and a repeated one is listed once. A
// text with backslashes gets a second entry with each of them doubled, the form it has inside JSON
// strings. Entries are applied in list order: once "/Users/me" has become "...", the longer
// "/Users/me/Library" no longer occurs, so "/Users/me/Library/x" ends as ".../Library/x".
TEST(ScrubList, RegistersTextsOfFourCharactersOrMoreOnce) {
  struct Case {
    std::vector<std::string> registered;
    std::vector<std::string> list;
    std::string text;
    std::string filtered;
  };
  const Case cases[] = {
      {{"abc"}, {}, "abc/x", "abc/x"},
      {{"abcd"}, {"abcd"}, "abcd/x", ".../x"},
      {{"/Users/me", "/Users/me"}, {"/Users/me"}, "/Users/me/Library/x",
       ".../Library/x"},
      {{"C:\\Users\\me"},
       {"C:\\Users\\me", "C:\\\\Users\\\\me"},
       "at C:\\Users\\me\\a, in JSON \"C:\\\\Users\\\\me\\\\a\"",
       "at ...\\a, in JSON \"...\\\\a\""},
      {{"/Users/me", "/Users/me/Library"},
       {"/Users/me", "/Users/me/Library"},
       "/Users/me/Library/x",
       ".../Library/x"},
  };
  for (const Case& c : cases) {
    SentryClient client("release", "", "", "");
    for (const std::string& text : c.registered) {
      EXPECT_EQ(client.blacklist(text), text);
    }
    EXPECT_EQ(SentryClientPeer::scrubList(client), c.list) << c.text;
    EXPECT_EQ(client.filter(c.text), c.filtered);
  }
}

// In these rows the culprit is what stands between the last ": " before the first "]" and that
// bracket, so "[Error: a: b(1)] one ] two" gives "b(1)". The message is the culprit followed by
// the scrubbed text after the bracket. Where at most one character follows the bracket, or there
// is no bracket, the scrubbed text stays whole, which is why "[Error: Foo(12)] " keeps its prefix.
TEST(EventText, CulpritComesFromTheRawTextAndMessageFromTheScrubbedOne) {
  struct Case {
    std::string text;
    std::string culprit;
    std::string message;
  };
  const Case cases[] = {
      {"[Error: 2021-01-02 03:04:05.000006: Foo(12)] Boom", "Foo(12)",
       "Foo(12) Boom"},
      {"[Error: Foo(12)] in /Users/me/x", "Foo(12)", "Foo(12) in .../x"},
      {"no bracket here", "", "no bracket here"},
      {"in /Users/me/x", "", "in .../x"},
      {"[Error: Foo(12)]", "Foo(12)", "[Error: Foo(12)]"},
      {"[Error: Foo(12)] ", "Foo(12)", "[Error: Foo(12)] "},
      {": ]x", "", ": ]x"},
      {"[no separator] rest", "", " rest"},
      {"[Error: a: b(1)] one ] two", "b(1)", "b(1) one ] two"},
      {"", "", ""},
  };
  const std::vector<std::string> list = {"/Users/me"};
  for (const Case& c : cases) {
    const std::string scrubbed =
        sentry::details::filterBlacklistedString(c.text, list, "...");
    const std::string culprit = sentry::details::culpritOf(c.text);
    EXPECT_EQ(culprit, c.culprit) << c.text;
    EXPECT_EQ(sentry::details::eventMessage(scrubbed, culprit), c.message)
        << c.text;
  }
}

// Gives each test a client with a project of its own and a clock that stands still until the test
// moves it. The order of the members matters: the initialiser of client uses project and its clock
// reads now, so both must be built before the client and outlive it.
class ClientTest : public ::testing::Test {
 protected:
  std::vector<Json::Value> events() { return postedEvents(*client, project); }

  const std::string project = newProject();
  std::atomic<long long> now{1'600'000'000'000};
  std::unique_ptr<SentryClient> client =
      makeClient(project, [this] { return now.load(); });
};

TEST_F(ClientTest, EventCarriesScrubbedTextsBreadCrumbsAndTags) {
  client->blacklist("/Users/me");
  client->addTag("os", "macOS");
  client->addBreadCrumb(crumb("[Warning: t: Upd(3)] at /Users/me/x"));
  const long long before = nowSeconds();
  client->captureError("[Error: t: Foo(12)] failed in /Users/me/y");
  ASSERT_TRUE(client->flush(FLUSH_TIMEOUT));
  const long long after = nowSeconds();

  const auto reports = reportServer().reports(project);
  ASSERT_THAT(reports, SizeIs(1));
  const auto& report = reports[0];
  EXPECT_EQ(report.method, "POST");
  EXPECT_EQ(report.path, "/api/" + project + "/store/");
  EXPECT_EQ(report.header("X-Sentry-Auth"),
            "Sentry sentry_version=7, sentry_key=0123abcd, "
            "sentry_client=sentry-light-native/0.1");
  EXPECT_EQ(report.header("Content-Type"), "application/json");
  EXPECT_EQ(report.header("User-Agent"), "sentry-light-native/0.1");
  EXPECT_THAT(report.body, Not(HasSubstr("/Users/me")));

  const Json::Value event = sentry::testing::parseJson(report.body);
  EXPECT_EQ(event["release"], sentry::testing::TEST_RELEASE);
  EXPECT_EQ(event["platform"], "");
  EXPECT_EQ(event["culprit"], "Foo(12)");
  EXPECT_EQ(event["message"], "Foo(12) failed in .../y");
  // Thirty-two digits without dashes, 12 + 1 + 19; the fixed 4 in thirteenth place is the version
  // digit of a random UUID.
  EXPECT_THAT(event["event_id"].asString(),
              MatchesRegex("[0-9a-f]{12}4[0-9a-f]{19}"));
  // The timestamp comes from the system clock and not from the fixture's, which stands at
  // 1'600'000'000'000 ms: that is second 1'600'000'000, in September 2020, and lies below before.
  EXPECT_GE(event["timestamp"].asInt64(), before);
  EXPECT_LE(event["timestamp"].asInt64(), after);
  EXPECT_FALSE(event.isMember("extra"));
  ASSERT_EQ(event["tags"].size(), 1u);
  EXPECT_EQ(event["tags"][0][0], "os");
  EXPECT_EQ(event["tags"][0][1], "macOS");
  ASSERT_EQ(event["breadcrumbs"].getMemberNames(),
            std::vector<std::string>{"values"});
  const Json::Value& values = event["breadcrumbs"]["values"];
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0]["message"], "[Warning: t: Upd(3)] at .../x");
  EXPECT_EQ(values[0]["level"], "warning");
  EXPECT_EQ(values[0]["category"], "update");
  EXPECT_EQ(values[0]["type"], "default");
}

TEST_F(ClientTest, LaterEventsKeepEarlierBreadCrumbsUnderNewIds) {
  client->addBreadCrumb(crumb("one"));
  client->captureError("[Error: a(1)] first");
  client->addBreadCrumb(crumb("two"));
  client->captureError("[Error: a(2)] second");

  auto sent = events();
  ASSERT_THAT(sent, SizeIs(2));
  // The two transfers run side by side and may arrive in either order.
  if (sent[0]["message"] != "a(1) first") std::swap(sent[0], sent[1]);
  EXPECT_EQ(sent[0]["message"], "a(1) first");
  // captureError fixes the content of an event: "two" was added after the first capture and must
  // be missing here, whether or not that transfer had already begun. Sending does not empty the
  // list, so the second event holds both.
  ASSERT_EQ(sent[0]["breadcrumbs"]["values"].size(), 1u);
  ASSERT_EQ(sent[1]["breadcrumbs"]["values"].size(), 2u);
  EXPECT_EQ(sent[1]["breadcrumbs"]["values"][0]["message"], "one");
  EXPECT_EQ(sent[1]["breadcrumbs"]["values"][1]["message"], "two");
  EXPECT_EQ(sent[1]["message"], "a(2) second");
  EXPECT_NE(sent[0]["event_id"], sent[1]["event_id"]);
}

TEST_F(ClientTest, EventCarriesTheLastThreeHundredBreadCrumbs) {
  for (int i = 1; i <= 301; ++i) {
    client->addBreadCrumb(crumb("crumb " + std::to_string(i)));
  }
  client->captureError("[Error: a(1)] full");

  const auto sent = events();
  ASSERT_THAT(sent, SizeIs(1));
  const Json::Value& values = sent[0]["breadcrumbs"]["values"];
  // Of 301 bread crumbs the oldest is dropped at the limit of 300, so index 0 holds number 2 and
  // index 299 number 301.
  ASSERT_EQ(values.size(), 300u);
  EXPECT_EQ(values[0]["message"], "crumb 2");
  EXPECT_EQ(values[299]["message"], "crumb 301");
}

TEST(DisabledClient, SendsNothingButStillCollectsAndLogs) {
  struct Case {
    std::string host, project, key;
  };
  const std::string host =
      "127.0.0.1:" + std::to_string(reportServer().https_port());
  const Case cases[] = {
      {"", "7", "key"}, {host, "", "key"}, {host, "7", ""}};
  // The server is shared by the whole binary and may already hold reports of other tests, so the
  // count is compared with this value and not with zero.
  const int before = reportServer().report_count("*");
  for (const Case& c : cases) {
    sentry::details::SentryClientSettings settings;
    // Certificates and network probe are set up as for a working client, which leaves the one
    // empty part of the case as the reason why nothing is sent.
    settings.queue.caBundlePath = reportServer().ca_bundle();
    settings.queue.networkProbe = [] { return true; };
    SentryClient client("release", c.host, c.project, c.key,
                        std::move(settings));
    InstalledClient installed(&client);
    CapturedLog log;
    sentry::logBreadCrumb(sentry::details::Severity::Info, "f", 1,
                          sentry::details::Category::Config, "default")
        << logging::log(logging::Severity::Info, "f", 1) << "noted";
    sentry::logMessage(sentry::details::Severity::Error, "f", 2)
        << logging::log(logging::Severity::Error, "f", 2) << "failed";
    EXPECT_TRUE(client.flush(FLUSH_TIMEOUT));
    int statementLines = 0;
    for (const std::string& line : log.lines()) {
      if (parseLine(line) && parseLine(line)->file == "f") ++statementLines;
    }
    EXPECT_EQ(statementLines, 2);
    EXPECT_THAT(SentryClientPeer::breadCrumbs(client), SizeIs(1));
  }
  EXPECT_EQ(reportServer().report_count("*"), before);
}

struct Refusal {
  const char* name;
  const char* answer;
  const char* header;
  long long backoffMillis;
};

class RateLimitTest : public ClientTest,
                      public ::testing::WithParamInterface<Refusal> {};

TEST_P(RateLimitTest, DropsEventsWithoutARequestUntilTheDeadlinePasses) {
  reportServer().report_answer(project, GetParam().answer, GetParam().header);
  client->captureError("[Error: a(1)] refused");
  // The client learns of the refusal from the answer, so the next capture has to wait for it;
  // captured earlier, the second event could still go out.
  ASSERT_TRUE(client->flush(FLUSH_TIMEOUT));
  EXPECT_EQ(reportServer().report_count(project), 1);  // never retried

  client->captureError("[Error: a(2)] dropped at once");
  // The clock has not moved since the refusal, so this puts it exactly on the deadline, which
  // still counts as refused. With 30000 ms, the event at 1'600'000'030'000 is dropped, and the
  // next one, a millisecond later at 1'600'000'030'001, is sent.
  now += GetParam().backoffMillis;
  client->captureError("[Error: a(3)] dropped at the deadline");
  ASSERT_TRUE(client->flush(FLUSH_TIMEOUT));
  EXPECT_EQ(reportServer().report_count(project), 1);

  now += 1;
  client->captureError("[Error: a(4)] sent again");
  const auto sent = events();
  // Two and not four: the service also recorded the refused request, and the two events dropped in
  // between were not kept for later.
  ASSERT_THAT(sent, SizeIs(2));
  EXPECT_EQ(sent[1]["message"], "a(4) sent again");
}

// A retry-after value counts seconds and is rounded up to whole ones: 2.5 becomes 3000 ms. Without
// the header the wait is 60000 ms.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RateLimitTest,
    ::testing::Values(
        Refusal{"TooManyRequests", "429", "retry-after: 30", 30000},
        Refusal{"UnavailableWithHalfSeconds", "503", "retry-after: 2.5", 3000},
        Refusal{"UnavailableWithoutRetryAfter", "503", "", 60000},
        Refusal{"CapitalisedRetryAfterIsNotRead", "429", "Retry-After: 5",
                60000}),
    [](const auto& info) { return std::string(info.param.name); });

struct Failure {
  const char* name;
  const char* answer;
  const char* line;  // the last line delivery logs
};

class FailedReportTest : public ClientTest,
                         public ::testing::WithParamInterface<Failure> {};

TEST_P(FailedReportTest, IsLoggedOnceAndDoesNotBackOff) {
  CapturedLog log;
  reportServer().report_answer(project, GetParam().answer);
  client->captureError("[Error: a(1)] first");
  client->captureError("[Error: a(2)] second");
  ASSERT_TRUE(client->flush(FLUSH_TIMEOUT));

  EXPECT_EQ(reportServer().report_count(project), 2);
  const auto lines = deliveryLines(log);
  ASSERT_THAT(lines, Not(IsEmpty()));
  EXPECT_EQ(lines.back().first, "Error");
  EXPECT_THAT(lines.back().second, HasSubstr(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedReportTest,
    ::testing::Values(
        Failure{"PayloadTooLarge", "413", "Payload too large response."},
        Failure{"ServerError", "500", "500 "},
        Failure{"ReplyIsNoJson", "notjson", "Deserialization failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, AReplyPastItsLimitIsRefusedUnread) {
  CapturedLog log;
  reportServer().report_answer(project, "huge");
  client->captureError("[Error: a(1)] answered at length");
  ASSERT_TRUE(client->flush(FLUSH_TIMEOUT));

  EXPECT_EQ(reportServer().report_count(project), 1);
  const auto lines = deliveryLines(log);
  ASSERT_THAT(lines, Not(IsEmpty()));
  EXPECT_EQ(lines.front().first, "Error");
  EXPECT_THAT(lines.front().second, StartsWith("The reply of "));
  EXPECT_THAT(lines.front().second, EndsWith(" is larger than the limit of 1048576 bytes"));
  EXPECT_THAT(lines, Not(Contains(Pair("Warning", HasSubstr("padding")))));
}

TEST_F(ClientTest, StoppingEndsAReportThatGetsNoAnswer) {
  reportServer().report_answer(project, "hold");
  client->captureError("[Error: a(1)] held");
  // Waits up to about 500 * 20 ms = 10 s for the request to reach the service, so that the stop
  // below meets a report in flight and not one still queued.
  for (int i = 0; i < 500 && reportServer().report_count(project) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(reportServer().report_count(project), 1);
  EXPECT_FALSE(client->flush(std::chrono::milliseconds(50)));

  client->stopDelivery(std::chrono::milliseconds(50));
  // With a timeout of zero, flush can succeed only if nothing is pending: the stop has ended the
  // held report, and the capture after it queues nothing.
  EXPECT_TRUE(client->flush(std::chrono::milliseconds(0)));
  client->captureError("[Error: a(2)] after the stop");
  EXPECT_TRUE(client->flush(std::chrono::milliseconds(0)));
  EXPECT_EQ(reportServer().report_count(project), 1);
}

// Installs the fixture's client as the process's client, which reportParseErrors reaches without
// being handed one, and builds a small tree of parse contexts. Members are destroyed in reverse
// order and before those of the base class, so installed clears the pointer while the client still
// exists. root is declared ahead of a, b and c, which refer to it; the names are joined from the
// root down, giving "doc.a" for a.
class ParseErrorsTest : public ClientTest {
 protected:
  std::vector<SentryBreadCrumb> parsingCrumbs() {
    std::vector<SentryBreadCrumb> crumbs;
    // Inside this loop c is a bread crumb and hides the parse context of the same name.
    for (auto& c : SentryClientPeer::breadCrumbs(*client)) {
      if (c.category == "parsing") crumbs.push_back(std::move(c));
    }
    return crumbs;
  }
  std::vector<std::pair<std::string, std::string>> lines() {
    std::vector<std::pair<std::string, std::string>> result;
    for (const std::string& line : log.lines()) {
      auto parts = parseLine(line);
      if (parts && parts->file == "SentryAPI.cpp") {
        result.emplace_back(parts->severity, parts->message);
      }
    }
    return result;
  }

  CapturedLog log;
  InstalledClient installed{client.get()};
  reflection::json::ParseRootContext root{[] { return std::string("doc"); }};
  reflection::json::ParseContext a{[] { return std::string(".a"); }, root};
  reflection::json::ParseContext b{[] { return std::string(".b"); }, root};
  reflection::json::ParseContext c{[] { return std::string(".c"); }, root};
};

TEST_F(ParseErrorsTest, NoErrorsIsSuccessWithoutAWord) {
  EXPECT_TRUE(sentry::reportParseErrors(root, "settings", 5));
  EXPECT_THAT(lines(), IsEmpty());
}

// Unknown keys do not fail the read and do not use up the budget in the last argument: with 0,
// both still leave a bread crumb. No event is sent.
TEST_F(ParseErrorsTest, UnknownKeysAreOnlyWarnings) {
  a.storeError(reflection::json::ParseContext::UNKNOWN_KEY);
  c.storeError(reflection::json::ParseContext::UNKNOWN_KEY);

  EXPECT_TRUE(sentry::reportParseErrors(root, "settings", 0));
  EXPECT_THAT(lines(),
              ElementsAre(std::pair<std::string, std::string>(
                              "Warning", "settings: doc.a: Unknown key"),
                          std::pair<std::string, std::string>(
                              "Warning", "settings: doc.c: Unknown key")));
  ASSERT_THAT(parsingCrumbs(), SizeIs(2));
  EXPECT_EQ(parsingCrumbs()[0].level, "warning");
  EXPECT_THAT(events(), IsEmpty());
}

// The budget of 1 limits the bread crumbs of real errors, not the log lines. The error at a uses
// it up, the one at b is logged without a bread crumb, and the unknown key at c gets one
// regardless: three lines, two bread crumbs, and false because of a and b.
TEST_F(ParseErrorsTest, OtherErrorsFailTheReadWithinTheirBreadCrumbBudget) {
  a.storeError(reflection::json::ParseContext::EXPECTED_INT_VALUE);
  b.storeError(reflection::json::ParseContext::EXPECTED_STRING_VALUE);
  c.storeError(reflection::json::ParseContext::UNKNOWN_KEY);

  EXPECT_FALSE(sentry::reportParseErrors(root, "settings", 1));
  using Line = std::pair<std::string, std::string>;
  EXPECT_THAT(lines(),
              ElementsAre(Line("Error", "settings: doc.a: Expected integer"),
                          Line("Error",
                               "settings: doc.b: Expected string value"),
                          Line("Warning", "settings: doc.c: Unknown key")));
  const auto crumbs = parsingCrumbs();
  ASSERT_THAT(crumbs, SizeIs(2));
  EXPECT_EQ(crumbs[0].level, "error");
  EXPECT_THAT(crumbs[0].message,
              HasSubstr("settings: doc.a: Expected integer"));
  EXPECT_EQ(crumbs[1].level, "warning");

  const auto sent = events();
  // One event for the whole read, although two errors were stored.
  ASSERT_THAT(sent, SizeIs(1));
  EXPECT_THAT(sent[0]["culprit"].asString(),
              MatchesRegex("SentryAPI\\.cpp\\([0-9]+\\)"));
  EXPECT_EQ(sent[0]["message"],
            sent[0]["culprit"].asString() + " Failed json parsing");
  // Both are there because the event is captured after the bread crumbs have been added.
  EXPECT_EQ(sent[0]["breadcrumbs"]["values"].size(), 2u);
}

}  // namespace
