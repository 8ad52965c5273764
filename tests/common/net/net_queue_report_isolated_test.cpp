// The queue's error reports, with a crash-report client whose reports, like
// the real client's, are requests on the queue that raised them. Isolated:
// the client pointer is process-wide and never reset.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/net/queued_request.h"
#include "net/NetQueue.h"
#include "net/curlwrap.h"
#include "support/net/test_server.h"
#include "utils/SentryClient.h"

namespace brenik {
namespace net {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::SizeIs;

// Sends every event as a request on `queue`.
class ReportingClient : public sentry::SentryClient {
 public:
  void addBreadCrumb(sentry::details::SentryBreadCrumb&& crumb) override {
    std::lock_guard<std::mutex> lock(mutex);
    breadCrumbs.push_back(std::move(crumb));
  }
  void captureError(const std::string& text) override {
    Queued report = makeRequest(reportUrl);
    report.request->method = RequestMethod::Post;
    report.request->body = text;
    std::shared_ptr<NetRequest> request = report.request;
    {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(text);
      reports.push_back(std::move(report));
    }
    // Outside our own lock: the queue's worker records breadcrumbs while it
    // holds the queue's lock.
    queue->queue_action(request);
  }
  std::string filter(const std::string& text) override { return text; }
  std::string blacklist(const std::string& text) override { return text; }
  void addTag(const std::string&, const std::string&) override {}

  std::mutex mutex;
  NetQueue* queue = nullptr;
  std::string reportUrl;
  std::vector<sentry::details::SentryBreadCrumb> breadCrumbs;
  std::vector<std::string> events;
  std::vector<Queued> reports;
};

TEST(NetQueueReportTest,
     PinningFailureIsReportedOnTheSameQueueWithoutDeadlock) {
  ASSERT_TRUE(initialize());
  test::test_server server;
  static ReportingClient* client = new ReportingClient();  // never destroyed
  {
    std::lock_guard<std::mutex> lock(sentry::SentryClient::instanceMutex);
    sentry::SentryClient::instance = client;
  }
  NetQueueSettings settings;
  settings.caBundlePath = server.ca_bundle();
  settings.networkProbe = [] { return true; };
  NetQueue queue(settings);
  client->queue = &queue;
  client->reportUrl = server.http_url("/echo?tag=report");

  Queued pinned = makeRequest(server.https_url("/echo"));
  // Beyond libcurl's limit for option strings: the pinning is refused.
  pinned.request->pinnedKeys = {std::string(9 * 1000 * 1000, 'A')};
  queue.queue_action(pinned.request);
  if (!completes(pinned)) {
    ADD_FAILURE() << "the worker is stuck";
    std::_Exit(1);  // the queue could never be destroyed
  }
  EXPECT_EQ(pinned.request->status, RequestStatus::Failed);

  std::vector<std::string> events;
  std::vector<Queued> reports;
  {
    std::lock_guard<std::mutex> lock(client->mutex);
    events = client->events;
    reports.swap(client->reports);
  }
  ASSERT_THAT(events, SizeIs(1));
  EXPECT_THAT(events[0], HasSubstr("] NetQueue: failed to pin certificates... "
                                   "we are slightly less safe."));
  ASSERT_THAT(reports, SizeIs(1));
  ASSERT_TRUE(completes(reports[0]));
  EXPECT_EQ(reports[0].request->status, RequestStatus::Success);
  EXPECT_EQ(server.hits("report"), 1);

  // Course lines are logged only; outcome lines also become breadcrumbs.
  using Crumb = sentry::details::SentryBreadCrumb;
  std::lock_guard<std::mutex> lock(client->mutex);
  EXPECT_THAT(client->breadCrumbs,
              Contains(AllOf(
                  Field(&Crumb::category, "network"),
                  Field(&Crumb::message, HasSubstr("] NetQueue: worker thread "
                                                   "started.")))));
  EXPECT_THAT(client->breadCrumbs,
              Not(Contains(Field(&Crumb::message,
                                 HasSubstr("NetQueue: Starting net action")))));
}

}  // namespace
}  // namespace net
}  // namespace brenik
