/*
 * Drives the request handlers by hand, without a queue or a server. Each test plays the queue's
 * part: it passes chunks to write, sets a status on the request, calls finish and compares the
 * answer with what the handler has counted or collected. The tests go from the plain handler,
 * which drops the bytes, through the retry budget to the string collector, whose body limit and
 * retries act on the same string.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/BodyLimit.h"
#include "net/NetHandler.h"
#include "net/NetRequest.h"
#include "net/RetryHandler.h"
#include "net/SaveToString.h"
#include "support/logging/captured_log.h"

namespace brenik {
namespace net {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const BodyLimit kAnyBody = BodyLimit::fixed(1 << 20);

// Counts the resets a retry asks for.
class CountingRetryHandler : public RetryHandler {
 public:
  using RetryHandler::RetryHandler;
  // Only counts and does not call the base class, so the number shows how often finish asked for a
  // clean start.
  void reset() override { ++resets; }
  int resets = 0;
};

// Runs `finish` once per status, as the queue does after each attempt.
std::vector<int> finishAttempts(NetHandler& handler,
                                const std::vector<RequestStatus>& attempts) {
  // One request serves the whole series, so what changes the answer between attempts is the status
  // and the handler's own count.
  NetRequest request("https://example.com/");
  std::vector<int> results;
  for (RequestStatus status : attempts) {
    request.status = status;
    results.push_back(handler.finish(&request));
  }
  return results;
}

// None is in the list as well: a request that never got a result counts as failed, not as done.
TEST(NetHandlerTest, FinishAcceptsOnlySuccess) {
  NetHandler handler;
  EXPECT_THAT(
      finishAttempts(
          handler,
          {RequestStatus::Success, RequestStatus::None, RequestStatus::Failed,
           RequestStatus::TimedOut, RequestStatus::NoConnection,
           RequestStatus::DnsFailure, RequestStatus::Aborted}),
      ElementsAre(Done, Failed, Failed, Failed, Failed, Failed, Failed));
}

TEST(NetHandlerTest, WriteDropsTheBytesAndGoesOn) {
  NetHandler handler;
  NetRequest request("https://example.com/");
  // 0 tells the caller to go on with the transfer; another value would stop it.
  EXPECT_EQ(handler.write(&request, "abc", 3), 0);
}

TEST(RetryHandlerTest, RetriesUntilTheBudgetIsSpent) {
  // A budget of 2 means two retries, so three attempts in all. The third failure is final and
  // causes neither a reset nor a further count in tries.
  CountingRetryHandler handler(2);
  EXPECT_THAT(
      finishAttempts(handler, {RequestStatus::Failed, RequestStatus::TimedOut,
                               RequestStatus::Failed}),
      ElementsAre(Retry, Retry, Failed));
  EXPECT_EQ(handler.resets, 2);
  EXPECT_EQ(handler.tries, 2);
}

TEST(RetryHandlerTest, StopsRetryingOnceAnAttemptSucceeds) {
  // Of the five retries only one is used, because a success ends the series without touching the
  // budget.
  CountingRetryHandler handler(5);
  EXPECT_THAT(
      finishAttempts(handler, {RequestStatus::Failed, RequestStatus::Success}),
      ElementsAre(Retry, Done));
  EXPECT_EQ(handler.resets, 1);
  EXPECT_EQ(handler.tries, 1);
}

TEST(RetryHandlerTest, ABudgetOfZeroOrLessNeverRetries) {
  // A negative budget behaves like 0, so the first failure is already final.
  for (int budget : {0, -1}) {
    CountingRetryHandler handler(budget);
    EXPECT_THAT(finishAttempts(handler, {RequestStatus::NoConnection}),
                ElementsAre(Failed))
        << budget;
    EXPECT_EQ(handler.resets, 0);
    EXPECT_EQ(handler.tries, 0);
  }
}

TEST(SaveToStringTest, CollectsEveryChunk) {
  std::string body;
  SaveToString handler(&body, kAnyBody);
  NetRequest request("https://example.com/");
  EXPECT_EQ(handler.write(&request, "hel", 3), 0);
  // An empty chunk may come with a null pointer; it is accepted and adds nothing.
  EXPECT_EQ(handler.write(&request, nullptr, 0), 0);
  // The size decides, not a terminator: the four bytes are l, o, a zero byte and x, which makes
  // seven with the first chunk.
  EXPECT_EQ(handler.write(&request, "lo\0x", 4), 0);
  EXPECT_EQ(body, std::string("hello\0x", 7));
}

TEST(SaveToStringTest, WithoutBudgetAFailureKeepsTheBytes) {
  std::string body;
  // Without a third argument there is no retry, so finish never clears the string and the partial
  // body stays readable.
  SaveToString handler(&body, kAnyBody);
  NetRequest request("https://example.com/");
  handler.write(&request, "partial", 7);
  request.status = RequestStatus::Failed;
  EXPECT_EQ(handler.finish(&request), Failed);
  EXPECT_EQ(handler.tries, 0);
  EXPECT_EQ(body, "partial");
}

TEST(SaveToStringTest, ARetryClearsWhatTheFailedAttemptCollected) {
  std::string body;
  SaveToString handler(&body, kAnyBody, 1);
  NetRequest request("https://example.com/");
  handler.write(&request, "first", 5);
  request.status = RequestStatus::TimedOut;
  EXPECT_EQ(handler.finish(&request), Retry);
  // The string is emptied when the retry is granted, not at the next write, so the second body
  // does not end up behind the first.
  EXPECT_EQ(body, "");
  handler.write(&request, "second", 6);
  request.status = RequestStatus::Success;
  EXPECT_EQ(handler.finish(&request), Done);
  EXPECT_EQ(body, "second");
}

TEST(SaveToStringTest, ABodyPastItsLimitStopsTheTransferAndIsNotKept) {
  struct Case {
    const char* name;
    BodyLimit limit;
    std::vector<std::string> chunks;
    std::size_t refusedAt;  // index of the chunk refused; chunks.size(): none
    std::string line;       // the refusal's log line, when one was refused
  };
  const std::string kWhat = "The response of https://updates.invalid/m.json";
  // In the second case 5 bytes are kept and the next 6 would make 11, one over the limit of 10, so
  // that chunk is refused whole. With 0 bytes announced an empty chunk still passes, as the total
  // stays 0, and the first real byte is refused.
  const std::vector<Case> cases = {
      {"up to the limit", BodyLimit::fixed(10), {"12345", "", "67890"}, 3, ""},
      {"one byte past it", BodyLimit::fixed(10), {"12345", "678901"}, 1,
       kWhat + " is larger than the limit of 10 bytes"},
      {"one chunk past it", BodyLimit::announced(4), {"12345"}, 0,
       kWhat + " is larger than the 4 bytes announced for it"},
      {"nothing announced", BodyLimit::announced(0), {"", "x"}, 1,
       kWhat + " is larger than the 0 bytes announced for it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so the lines checked below belong to this body alone.
    logging::testing::CapturedLog log;
    std::string body;
    std::string kept;
    SaveToString handler(&body, c.limit);
    NetRequest request("https://updates.invalid/m.json");
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      const int answer = handler.write(&request, c.chunks[i].data(), c.chunks[i].size());
      // When refusedAt equals the number of chunks, no index matches it and each write has to
      // answer 0.
      EXPECT_EQ(answer != 0, i == c.refusedAt) << "chunk " << i;
      if (answer != 0) break;
      kept += c.chunks[i];
    }
    // The refused chunk must not leave even its fitting part behind, so the body equals the
    // accepted chunks exactly.
    EXPECT_EQ(body, kept);
    const std::vector<std::string> lines = logging::testing::severityAndMessages(log.lines());
    if (c.line.empty()) {
      EXPECT_THAT(lines, IsEmpty());
    } else {
      EXPECT_THAT(lines, ElementsAre("Error " + c.line));
    }
  }
}

TEST(SaveToStringTest, EachAttemptMayTakeTheWholeLimit) {
  std::string body;
  // Both attempts together bring 5 + 6 = 11 bytes, more than the limit of 6. The second one passes
  // only because the retry also starts the count anew.
  SaveToString handler(&body, BodyLimit::fixed(6), 1);
  NetRequest request("https://updates.invalid/m.json");
  EXPECT_EQ(handler.write(&request, "first", 5), 0);
  request.status = RequestStatus::Failed;
  EXPECT_EQ(handler.finish(&request), Retry);
  EXPECT_EQ(handler.write(&request, "second", 6), 0);
  // The seventh byte of the second attempt is refused, so the limit still holds after a retry.
  EXPECT_EQ(handler.write(&request, "!", 1), 1);
  EXPECT_EQ(body, "second");
}

}  // namespace
}  // namespace net
}  // namespace brenik
