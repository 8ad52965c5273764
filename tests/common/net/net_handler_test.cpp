#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/NetHandler.h"
#include "net/NetRequest.h"
#include "net/RetryHandler.h"
#include "net/SaveToString.h"

namespace brenik {
namespace net {
namespace {

using ::testing::ElementsAre;

// Counts the resets a retry asks for.
class CountingRetryHandler : public RetryHandler {
 public:
  using RetryHandler::RetryHandler;
  void reset() override { ++resets; }
  int resets = 0;
};

// Runs `finish` once per status, as the queue does after each attempt.
std::vector<int> finishAttempts(NetHandler& handler,
                                const std::vector<RequestStatus>& attempts) {
  NetRequest request("https://example.com/");
  std::vector<int> results;
  for (RequestStatus status : attempts) {
    request.status = status;
    results.push_back(handler.finish(&request));
  }
  return results;
}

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
  EXPECT_EQ(handler.write(&request, "abc", 3), 0);
}

TEST(RetryHandlerTest, RetriesUntilTheBudgetIsSpent) {
  CountingRetryHandler handler(2);
  EXPECT_THAT(
      finishAttempts(handler, {RequestStatus::Failed, RequestStatus::TimedOut,
                               RequestStatus::Failed}),
      ElementsAre(Retry, Retry, Failed));
  EXPECT_EQ(handler.resets, 2);
  EXPECT_EQ(handler.tries, 2);
}

TEST(RetryHandlerTest, StopsRetryingOnceAnAttemptSucceeds) {
  CountingRetryHandler handler(5);
  EXPECT_THAT(
      finishAttempts(handler, {RequestStatus::Failed, RequestStatus::Success}),
      ElementsAre(Retry, Done));
  EXPECT_EQ(handler.resets, 1);
  EXPECT_EQ(handler.tries, 1);
}

TEST(RetryHandlerTest, ABudgetOfZeroOrLessNeverRetries) {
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
  SaveToString handler(&body);
  NetRequest request("https://example.com/");
  EXPECT_EQ(handler.write(&request, "hel", 3), 0);
  EXPECT_EQ(handler.write(&request, nullptr, 0), 0);
  EXPECT_EQ(handler.write(&request, "lo\0x", 4), 0);
  EXPECT_EQ(body, std::string("hello\0x", 7));
}

TEST(SaveToStringTest, WithoutBudgetAFailureKeepsTheBytes) {
  std::string body;
  SaveToString handler(&body);
  NetRequest request("https://example.com/");
  handler.write(&request, "partial", 7);
  request.status = RequestStatus::Failed;
  EXPECT_EQ(handler.finish(&request), Failed);
  EXPECT_EQ(handler.tries, 0);
  EXPECT_EQ(body, "partial");
}

TEST(SaveToStringTest, ARetryClearsWhatTheFailedAttemptCollected) {
  std::string body;
  SaveToString handler(&body, 1);
  NetRequest request("https://example.com/");
  handler.write(&request, "first", 5);
  request.status = RequestStatus::TimedOut;
  EXPECT_EQ(handler.finish(&request), Retry);
  EXPECT_EQ(body, "");
  handler.write(&request, "second", 6);
  request.status = RequestStatus::Success;
  EXPECT_EQ(handler.finish(&request), Done);
  EXPECT_EQ(body, "second");
}

}  // namespace
}  // namespace net
}  // namespace brenik
