// A queue used before the network start-up ran: libcurl refuses every
// call, so no transfer can be made, yet every request must complete.
// Isolated: libcurl's initialisation is process-wide and permanent.

#include <gtest/gtest.h>

#include "common/net/queued_request.h"
#include "net/NetQueue.h"

namespace brenik {
namespace net {
namespace {

TEST(NetQueueUninitialisedTest, RequestsCompleteAsFailed) {
  NetQueueSettings settings;
  settings.networkProbe = [] { return true; };
  NetQueue queue(settings);
  Queued first = makeRequest("http://127.0.0.1:1/first");
  Queued second = makeRequest("http://127.0.0.1:1/second");
  queue.queue_action(first.request);
  queue.queue_action(second.request);

  for (Queued* queued : {&first, &second}) {
    ASSERT_TRUE(completes(*queued));
    EXPECT_EQ(queued->request->status, RequestStatus::Failed);
    EXPECT_EQ(queued->request->httpCode, 0);
    EXPECT_EQ(queued->request->errorMessage, "Could not set up the transfer");
  }
}

}  // namespace
}  // namespace net
}  // namespace brenik
