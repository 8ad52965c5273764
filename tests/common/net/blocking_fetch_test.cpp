// Running one request to its end: the caller is held until the queue is
// done with the request, and learns its status.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "net/BlockingFetch.h"
#include "net/BodyLimit.h"
#include "net/NetQueue.h"
#include "net/NetRequest.h"
#include "net/SaveToString.h"
#include "net/curlwrap.h"
#include "support/net/test_server.h"

namespace brenik {
namespace net {
namespace {

using namespace std::chrono_literals;

// Each test gets its own server and queue, so gates, counters and requests left over from one test
// cannot reach the next.
class BlockingFetchTest : public ::testing::Test {
 protected:
  BlockingFetchTest() : queue(settings()) { EXPECT_TRUE(initialize()); }

  NetQueueSettings settings() {
    NetQueueSettings made;
    made.caBundlePath = server.ca_bundle();
    // The queue asks this probe whether there is a network; a constant yes keeps the result
    // independent of the machine.
    made.networkProbe = [] { return true; };
    return made;
  }

  std::shared_ptr<NetRequest> savingRequest(const std::string& url) {
    auto request = std::make_shared<NetRequest>(url);
    // The body goes into the fixture's string, up to 1 MiB (1 << 20 bytes). The retry budget is 0,
    // so the first failed attempt is also the final outcome.
    request->setHandler(std::make_shared<SaveToString>(&body, BodyLimit::fixed(1 << 20), 0));
    return request;
  }

  // Declared before the queue because settings() reads the server's certificate bundle while the
  // queue is being built. Destruction runs in reverse, so the queue is gone before its server.
  test::test_server server;
  NetQueue queue;
  std::string body;
};

TEST_F(BlockingFetchTest, ReturnsOnlyOnceTheRequestIsDone) {
  auto request = savingRequest(server.http_url("/gate/held"));
  // The fetch needs a thread of its own, since the test thread has to open the gate meanwhile.
  // Without std::launch::async the call could be deferred, and wait_for would then report that
  // instead of a timeout.
  std::future<RequestStatus> fetched =
      std::async(std::launch::async, [&] { return fetchBlocking(queue, request); });
  // Once the server holds the request, the 300 ms below measure a fetch that is under way, not one
  // that has yet to start.
  ASSERT_TRUE(server.gate_wait("held", 1, 10s));
  EXPECT_EQ(fetched.wait_for(300ms), std::future_status::timeout);

  server.gate_open("held");
  ASSERT_EQ(fetched.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(fetched.get(), RequestStatus::Success);
  EXPECT_EQ(request->httpCode, 200);
}

TEST_F(BlockingFetchTest, TheHandlersWorkIsCompleteOnReturn) {
  auto request = savingRequest(server.https_url("/echo"));
  EXPECT_EQ(fetchBlocking(queue, request), RequestStatus::Success);
  // Read at once, with no further wait: the text can only be there if the handler got the body
  // before fetchBlocking returned.
  EXPECT_NE(body.find("method: GET\n"), std::string::npos) << body;
}

TEST_F(BlockingFetchTest, AFailedRequestReportsItsStatus) {
  auto request = savingRequest(server.http_url("/status/503"));
  EXPECT_EQ(fetchBlocking(queue, request), RequestStatus::Failed);
  EXPECT_EQ(request->httpCode, 503);
}

}  // namespace
}  // namespace net
}  // namespace brenik
