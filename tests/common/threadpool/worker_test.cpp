/*
 * Pins down how a Worker hands back results: in the order the work was added, with a task's
 * exception rethrown at its turn and the futures behind it left for a later consumeResults call.
 */
#include "threadpool/Worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace threadpool {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(FutureTrackerTest, WithoutFuturesGivesNothing) {
  FutureTracker<int> tracker;
  EXPECT_THAT(tracker.consumeResults(), IsEmpty());
}

TEST(WorkerTest, CollectsResultsInSubmissionOrderWhateverTheirPriority) {
  Worker<std::string> worker("collect", 3);
  worker.addWork([] { return std::string("big"); }, 3000);
  worker.addWork([] { return std::string("medium"); }, 20);
  worker.addWork([] { return std::string("small"); }, 1);
  EXPECT_THAT(worker.consumeResults(), ElementsAre("big", "medium", "small"));
  // The tracker is empty again and takes a new batch.
  worker.addWork([] { return std::string("next"); }, 0);
  EXPECT_THAT(worker.consumeResults(), ElementsAre("next"));
}

TEST(WorkerTest, RethrowsAFailedTaskAndKeepsTheRestForTheNextCall) {
  Worker<int> worker("fail", 1);
  worker.addWork([] { return 1; }, 0);
  worker.addWork([]() -> int { throw std::logic_error("second"); }, 0);
  worker.addWork([] { return 3; }, 0);

  // The 1 of the first task is lost with the throw: the second call gives 3 alone, not 1 and 3.
  EXPECT_THROW(worker.consumeResults(), std::logic_error);
  // The first two futures were taken and are skipped now.
  EXPECT_THAT(worker.consumeResults(), ElementsAre(3));
  // Even the futures passed over as taken are gone once a call has finished without throwing.
  EXPECT_THAT(worker.futures, IsEmpty());
}

}  // namespace
}  // namespace threadpool
