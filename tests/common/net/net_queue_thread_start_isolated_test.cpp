// A queue whose worker thread cannot be started. The thread library's
// pthread_create is replaced for this binary so that it can be made to
// refuse, as it does when the process runs out of threads. Sanitizers
// replace pthread_create themselves, so there the test is skipped.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>

#include "common/net/queued_request.h"
#include "logging/Internal.h"
#include "net/NetQueue.h"
#include "net/curlwrap.h"
#include "support/net/test_server.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRENIK_THREADS_INTERCEPTED 1
#else
#define BRENIK_THREADS_INTERCEPTED 0
#endif

namespace {
std::atomic<bool> refuseThreads{false};
}  // namespace

#if !BRENIK_THREADS_INTERCEPTED
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*start)(void*), void* arg) {
  using Create =
      int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real =
      reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (refuseThreads.load()) return EAGAIN;
  return real(thread, attr, start, arg);
}
#endif

namespace brenik {
namespace net {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

TEST(NetQueueThreadStartTest, RequestFailsAtOnceAndTheNextOneStartsTheWorker) {
  if (BRENIK_THREADS_INTERCEPTED) GTEST_SKIP() << "sanitizers own threads";
  ASSERT_TRUE(initialize());
  test::test_server server;
  std::vector<std::string> lines;
  logging::setLogHandler(
      [&lines](std::string_view line) { lines.emplace_back(line); });
  NetQueueSettings settings;
  settings.networkProbe = [] { return true; };
  NetQueue queue(settings);

  Queued refused = makeRequest(server.http_url("/echo?tag=refused"));
  refuseThreads = true;
  queue.queue_action(refused.request);
  refuseThreads = false;
  ASSERT_EQ(refused.done.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(refused.request->status, RequestStatus::Failed);
  EXPECT_EQ(refused.request->httpCode, 0);
  EXPECT_EQ(refused.request->errorMessage,
            "Could not start the network worker");
  EXPECT_THAT(
      lines,
      Contains(HasSubstr("] NetQueue: Failed to start worker thread: ")));

  Queued later = makeRequest(server.http_url("/echo?tag=later"));
  queue.queue_action(later.request);
  ASSERT_TRUE(completes(later));
  EXPECT_EQ(later.request->status, RequestStatus::Success);
  EXPECT_EQ(server.hits("refused"), 0);
  EXPECT_EQ(server.hits("later"), 1);
}

}  // namespace
}  // namespace net
}  // namespace brenik
