// One report's request, the reading of its reply and the back-off, without
// a network: requests are given the outcome a transfer would record.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/NetHandler.h"
#include "net/NetRequest.h"
#include "support/logging/captured_log.h"
#include "utils/SentryBackoff.h"
#include "utils/SentryHandler.h"

namespace {

using ::brenik::net::NetRequest;
using ::brenik::net::RequestMethod;
using ::brenik::net::RequestStatus;
using ::logging::testing::CapturedLog;
using ::logging::testing::parseLine;
using ::sentry::details::Backoff;
using ::sentry::details::SentryHandler;
using ::testing::ElementsAreArray;
using ::testing::Pair;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Checks how one report is delivered, from building its request to acting on the reply. The
// retry-after parser is tested on its own, then the back-off, then the two together through the
// handler, which takes the reply in pieces and gives a verdict when the transfer is finished.
// Back-off times are measured on a fake clock that starts at START and moves only when a test
// moves it, so remaining times can be compared exactly. The handler holds a pointer to a back-off
// owned by the test, so the back-off is declared first and outlives it.
constexpr long long START = 1'600'000'000'000;

// A missing or empty header and nan all give the default of 60 seconds, while text with no leading
// number, such as a date, gives 0. Halves round up, so 2.5 becomes 3 and 2.4 becomes 2. The result
// is kept within 0 to 86400: -5 and -inf end at 0, and 86401, inf and the overflowing 1e400 at
// 86400.
TEST(RetryAfter, ReadsSecondsRoundedAndKeptInRange) {
  struct Case {
    std::map<std::string, std::string> headers;
    long long seconds;
  };
  // Values as libcurl stores them: the blank after the colon and the line
  // end included.
  const Case cases[] = {
      {{}, 60},
      {{{"retry-after", " 30\r\n"}}, 30},
      {{{"retry-after", " 2.5\r\n"}}, 3},
      {{{"retry-after", " 2.4\r\n"}}, 2},
      {{{"retry-after", ""}}, 60},
      {{{"Retry-After", " 30\r\n"}}, 60},  // the key is read as spelt
      {{{"retry-after", " Wed, 21 Oct 2015 07:28:00 GMT\r\n"}}, 0},
      {{{"retry-after", " -5\r\n"}}, 0},
      {{{"retry-after", " -inf\r\n"}}, 0},
      {{{"retry-after", " nan\r\n"}}, 60},
      {{{"retry-after", " 86400\r\n"}}, 86400},
      {{{"retry-after", " 86401\r\n"}}, 86400},
      {{{"retry-after", " 9.3e15\r\n"}}, 86400},
      {{{"retry-after", " 1e400\r\n"}}, 86400},
      {{{"retry-after", " inf\r\n"}}, 86400},
  };
  for (const Case& c : cases) {
    // The cases run in one loop, so the raw header is attached to a failure to tell which one it
    // was.
    const std::string shown =
        c.headers.empty() ? "(none)"
                          : c.headers.begin()->first + ":" +
                                c.headers.begin()->second;
    EXPECT_EQ(sentry::details::retryAfterSeconds(c.headers), c.seconds)
        << shown;
  }
}

class BackoffTest : public ::testing::Test {
 protected:
  // Must stay declared before backoff, whose clock reads it: members are built in this order and
  // destroyed in reverse.
  std::atomic<long long> now{START};
  Backoff backoff{[this] { return now.load(); }};
};

TEST_F(BackoffTest, InForceUpToAndIncludingItsDeadline) {
  EXPECT_FALSE(backoff.shouldBackoff());
  EXPECT_EQ(backoff.getRemainingBackoffInMillis(), 0);

  backoff.setBackOff(30);
  EXPECT_TRUE(backoff.shouldBackoff());
  EXPECT_EQ(backoff.getRemainingBackoffInMillis(), 30000);
  // The clock now stands exactly on the deadline, START + 30000, which still counts as backing
  // off. One millisecond more ends it.
  now += 30000;
  EXPECT_TRUE(backoff.shouldBackoff());
  now += 1;
  EXPECT_FALSE(backoff.shouldBackoff());
  EXPECT_EQ(backoff.getRemainingBackoffInMillis(), 0);
}

TEST_F(BackoffTest, ANewDeadlineReplacesTheOldOne) {
  backoff.setBackOff(60);
  // The shorter wait wins because it came last, so 1000 ms remain and not 60000. The clock stands
  // still here, so the -5 below must itself end the second that is still running.
  backoff.setBackOff(1);
  EXPECT_EQ(backoff.getRemainingBackoffInMillis(), 1000);
  backoff.setBackOff(-5);
  EXPECT_FALSE(backoff.shouldBackoff());
  backoff.setBackOff(10);
  backoff.reset();
  EXPECT_FALSE(backoff.shouldBackoff());
}

TEST(ReportRequest, CarriesTheStoreProtocolHeadersAndItsOwnUserAgent) {
  EXPECT_EQ(sentry::details::createAuthHeader("k3y", "client/1"),
            "Sentry sentry_version=7, sentry_key=k3y, sentry_client=client/1");

  Backoff backoff;
  auto request = sentry::details::makeReportRequest(
      "https://h/api/7/store/", "k3y", &backoff);
  EXPECT_EQ(request->url, "https://h/api/7/store/");
  EXPECT_EQ(request->method, RequestMethod::Post);
  EXPECT_EQ(request->timeoutMs, 20000);
  EXPECT_EQ(request->userAgent, "sentry-light-native/0.1");
  EXPECT_THAT(request->headers,
              UnorderedElementsAre(
                  Pair("Content-Type", "application/json"),
                  Pair("X-Sentry-Auth",
                       "Sentry sentry_version=7, sentry_key=k3y, "
                       "sentry_client=sentry-light-native/0.1")));
  // The request holds its handler through a base type. The cast gives null for any other handler,
  // so this proves replies will reach the one that sets the back-off.
  EXPECT_NE(std::dynamic_pointer_cast<SentryHandler>(request->getHandler()),
            nullptr);
  EXPECT_EQ(request->body, "");
}

// One outcome of a transfer with what must follow from it: status, httpCode, headers and body are
// fed in, and verdict, backoffMillis and lines are expected.
struct Reply {
  const char* name;
  RequestStatus status;
  int httpCode;
  std::map<std::string, std::string> headers;
  std::vector<std::string> body;  // in the pieces the transfer delivers
  int verdict;
  long long backoffMillis;
  // Matches the (severity, message) of every line logged, in order.
  std::vector<::testing::Matcher<const std::pair<std::string, std::string>&>>
      lines;
};

class ReplyTest : public ::testing::TestWithParam<Reply> {};

// The outcome is put on the request first, then the body pieces are written, then finish judges
// them together. The log capture has to start before the handler runs, or its lines would be
// missed.
TEST_P(ReplyTest, GivesItsVerdictLogsAndSetsTheBackOff) {
  const Reply& reply = GetParam();
  std::atomic<long long> now{START};
  Backoff backoff([&now] { return now.load(); });
  SentryHandler handler(&backoff);
  NetRequest request("https://h/api/7/store/");
  request.status = reply.status;
  request.httpCode = reply.httpCode;
  // A code of 0 stands for no HTTP reply, and only then is there a transfer error to log, as in "0
  // Connection refused".
  request.errorMessage = reply.httpCode == 0 ? "Connection refused" : "";
  request.responseHeaders = reply.headers;

  CapturedLog log;
  for (const std::string& piece : reply.body) {
    EXPECT_EQ(handler.write(&request, piece.data(), piece.size()), 0);
  }
  EXPECT_EQ(handler.finish(&request), reply.verdict);
  // The clock has not moved since finish, so the whole wait remains: " 30" in the header gives
  // exactly 30000.
  EXPECT_EQ(backoff.getRemainingBackoffInMillis(), reply.backoffMillis);
  EXPECT_EQ(request.abort.load(), 0);

  std::vector<std::pair<std::string, std::string>> lines;
  for (const std::string& line : log.lines()) {
    auto parts = parseLine(line);
    // Must be fatal, as parts is dereferenced next.
    ASSERT_TRUE(parts) << line;
    EXPECT_EQ(parts->file, "SentryHandler.cpp");
    lines.emplace_back(parts->severity, parts->message);
  }
  // An empty list demands silence: a plainly accepted report logs nothing.
  EXPECT_THAT(lines, ElementsAreArray(reply.lines));
}

// The name becomes part of the test's name, so each must be unique and made of letters and digits
// without blanks.
std::string replyName(const ::testing::TestParamInfo<Reply>& info) {
  return info.param.name;
}

// Both 429 and 503 start a back-off, with 60 seconds if no header says otherwise, but 413 starts
// none even when the header is present. With status 200 the body decides: an unknown key only
// warns and still gives Done, while an id of the wrong type or an empty body gives Failed.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyTest,
    ::testing::Values(
        Reply{"TooManyRequests",
              RequestStatus::Failed,
              429,
              {{"retry-after", " 30\r\n"}},
              {"status 429\n"},
              brenik::net::Failed,
              30000,
              {Pair("Info", "Rate limiting activated (429). Instructed to "
                            "back off for 30 seconds.")}},
        Reply{"UnavailableWithoutRetryAfter",
              RequestStatus::Failed,
              503,
              {},
              {},
              brenik::net::Failed,
              60000,
              {Pair("Info", "Rate limiting activated (503). Instructed to "
                            "back off for 60 seconds.")}},
        Reply{"PayloadTooLarge",
              RequestStatus::Failed,
              413,
              {{"retry-after", " 30\r\n"}},
              {},
              brenik::net::Failed,
              0,
              {Pair("Error", "Payload too large response.")}},
        Reply{"NoReplyAtAll",
              RequestStatus::TimedOut,
              0,
              {},
              {},
              brenik::net::Failed,
              0,
              {Pair("Error", "0 Connection refused")}},
        Reply{"Accepted",
              RequestStatus::Success,
              200,
              {},
              {R"({"id": )", R"("abc"})"},
              brenik::net::Done,
              0,
              {}},
        Reply{"AcceptedWithAnExtraKey",
              RequestStatus::Success,
              200,
              {},
              {R"({"id": "abc", "more": 1})"},
              brenik::net::Done,
              0,
              {Pair("Warning",
                    "Deserializing account response.more: Unknown key")}},
        Reply{"AcceptedWithANumberForId",
              RequestStatus::Success,
              200,
              {},
              {R"({"id": 5})"},
              brenik::net::Failed,
              0,
              {Pair("Error", "Deserializing account response.id: Expected "
                             "string value"),
               Pair("Error", "Deserialization failed")}},
        Reply{"AcceptedWithNoBody",
              RequestStatus::Success,
              200,
              {},
              {},
              brenik::net::Failed,
              0,
              // The parser's own text, then the record's complaint.
              {Pair("Error", StartsWith("Deserializing account response: ")),
               Pair("Error",
                    "Deserializing account response: Expected object"),
               Pair("Error", "Deserialization failed")}}),
    replyName);

TEST(ReplyWhileBackingOff, StopsTheTransferButKeepsTheBytes) {
  std::atomic<long long> now{START};
  Backoff backoff([&now] { return now.load(); });
  SentryHandler handler(&backoff);
  NetRequest request("https://h/api/7/store/");
  request.status = RequestStatus::Success;
  request.httpCode = 200;

  const std::string first = R"({"id": )";
  EXPECT_EQ(handler.write(&request, first.data(), first.size()), 0);
  EXPECT_EQ(request.abort.load(), 0);
  // The back-off begins between two pieces of the same reply, as can happen when something else
  // sharing it is told to wait.
  backoff.setBackOff(10);
  const std::string second = R"("abc"})";
  // The write still returns 0, meaning the bytes were taken; the stop is asked for through the
  // request's abort flag instead.
  EXPECT_EQ(handler.write(&request, second.data(), second.size()), 0);
  EXPECT_EQ(request.abort.load(), 1);
  // Done is only possible if both pieces were kept, since the first alone is incomplete JSON.
  EXPECT_EQ(handler.finish(&request), brenik::net::Done);
}

}  // namespace
