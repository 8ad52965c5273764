// The queue's error reports, through the real crash-report client, raised
// by a request on the client's own queue: the report then joins the queue
// that raised it. Isolated: the client pointer is process-wide and never
// reset.

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/net/queued_request.h"
#include "common/utils/report_service.h"
#include "net/NetQueue.h"
#include "net/curlwrap.h"
#include "support/net/test_server.h"
#include "utils/SentryAPI.h"
#include "utils/SentryClientTesting.h"

namespace brenik {
namespace net {
namespace {

using ::sentry::testing::SentryClientPeer;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::SizeIs;

TEST(NetQueueReportTest, PinningFailureIsReportedOnTheSameQueueWithoutDeadlock) {
  ASSERT_TRUE(initialize());
  test::test_server& server = sentry::testing::reportServer();
  const std::string project = sentry::testing::newProject();
  // Never destroyed, as in the program.
  static sentry::SentryClient* client =
      sentry::testing::makeClient(project).release();
  {
    std::lock_guard<std::mutex> lock(sentry::SentryClient::instanceMutex);
    sentry::SentryClient::instance = client;
  }
  NetQueue& queue = SentryClientPeer::queue(*client);

  Queued pinned = makeRequest(server.https_url("/echo"));
  // Beyond libcurl's limit for option strings: the pinning is refused.
  pinned.request->pinnedKeys = {std::string(9 * 1000 * 1000, 'A')};
  queue.queue_action(pinned.request);
  if (!completes(pinned)) {
    ADD_FAILURE() << "the worker is stuck";
    std::_Exit(1);  // the queue could never be destroyed
  }
  EXPECT_EQ(pinned.request->status, RequestStatus::Failed);

  const std::vector<Json::Value> events =
      sentry::testing::postedEvents(*client, project);
  ASSERT_THAT(events, SizeIs(1));
  EXPECT_THAT(events[0]["message"].asString(),
              HasSubstr(" NetQueue: failed to pin certificates... "
                        "we are slightly less safe."));

  // Course lines are logged only; outcome lines also become breadcrumbs.
  using Crumb = sentry::details::SentryBreadCrumb;
  const std::vector<Crumb> crumbs = SentryClientPeer::breadCrumbs(*client);
  EXPECT_THAT(crumbs,
              Contains(AllOf(Field(&Crumb::category, "network"),
                             Field(&Crumb::message,
                                   HasSubstr("] NetQueue: worker thread "
                                             "started.")))));
  EXPECT_THAT(crumbs, Not(Contains(Field(
                          &Crumb::message,
                          HasSubstr("NetQueue: Starting net action")))));
}

}  // namespace
}  // namespace net
}  // namespace brenik
