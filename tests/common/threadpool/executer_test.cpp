/*
 * Checks a thread pool that runs queued tasks in ascending order of their priority number, returns
 * results and exceptions through futures, and finishes its queue before destruction ends. To
 * control the schedule, tests either hold workers with a Blocker or let tasks wait for each other.
 * Waits between tasks have a time limit, so a missing wake-up becomes a failed check instead of a
 * hang there.
 */
#include "threadpool/Executer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace threadpool {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// A limit for failing runs, not a delay: a passing wait ends as soon as its condition holds.
constexpr auto LONG_WAIT = std::chrono::seconds(10);

// Occupies one pool thread until released, so later tasks pile up in the
// queue.
class Blocker {
 public:
  // Returns once the task is running, so the caller knows a worker is held. Works once per
  // Blocker, because a promise gives out its future only once.
  std::future<void> occupy(Executer& pool) {
    // The shared pointer keeps the closure copyable, which a move-only promise would prevent, and
    // keeps the promise alive after this function returns.
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> startedFuture = started->get_future();
    std::shared_future<void> release = release_.get_future().share();
    std::future<void> done = pool.addTask(
        [started, release] {
          started->set_value();
          release.wait();
        },
        0);
    EXPECT_EQ(startedFuture.wait_for(LONG_WAIT), std::future_status::ready);
    return done;
  }
  // May be called once; setting the promise again throws.
  void release() { release_.set_value(); }

 private:
  std::promise<void> release_;
};

std::string currentThreadName() {
  // Linux limits thread names to 16 bytes with the terminator, so this is ample. Zero-filled, it
  // reads as an empty name if the call fails.
  char name[64] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(ExecuterTest, RunsQueuedTasksSmallestPriorityFirst) {
  // With a single worker, the order of execution is the order in which the queue hands out tasks.
  Executer pool("order", 1);
  Blocker blocker;
  // Without the held worker, the first task could start before the others were queued.
  std::future<void> blocked = blocker.occupy(pool);

  std::mutex mutex;
  std::vector<long long> order;
  std::vector<std::future<void>> futures;
  // The two outer values need more than 32 bits. Cut to 32 bits both would become 0 and land
  // between -2 and 1.
  for (long long priority : {5LL, 1LL, 3LL, -2LL, (1LL << 40), -(1LL << 40)}) {
    futures.push_back(pool.addTask(
        [&, priority] {
          std::lock_guard<std::mutex> lock(mutex);
          order.push_back(priority);
        },
        priority));
  }
  blocker.release();
  // Every task has finished after this loop, so order can be read without the lock.
  for (auto& future : futures) future.get();
  blocked.get();

  EXPECT_THAT(order, ElementsAre(-(1LL << 40), -2, 1, 3, 5, (1LL << 40)));
}

TEST(ExecuterTest, DeliversResultsAndCarriesExceptionsToTheFuture) {
  Executer pool("results", 2);
  std::future<int> value = pool.addTask([] { return 42; }, 0);
  std::future<std::string> thrown = pool.addTask(
      []() -> std::string { throw std::runtime_error("task failed"); }, 0);
  // Calling an empty function throws inside the task, and the exception has to reach the future
  // like any other.
  std::future<int> empty = pool.addTask(std::function<int()>(), 0);
  std::future<int> after = pool.addTask([] { return 7; }, 10);

  EXPECT_EQ(value.get(), 42);
  try {
    thrown.get();
    ADD_FAILURE() << "the task's exception was not rethrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task failed");
  }
  EXPECT_THROW(empty.get(), std::bad_function_call);
  // The pool goes on after a task threw.
  EXPECT_EQ(after.get(), 7);
}

// Tasks queued in a burst reach every idle thread: each task below waits
// until all of its round run at once, so a thread left asleep stalls the
// round until LONG_WAIT. Several rounds, since threads go idle again
// between them.
TEST(ExecuterTest, BurstOfTasksWakesEveryIdleThread) {
  constexpr int THREADS = 4;
  constexpr int ROUNDS = 20;
  Executer pool("burst", THREADS);
  for (int round = 0; round < ROUNDS; ++round) {
    std::mutex mutex;
    std::condition_variable allThere;
    int arrived = 0;
    std::vector<std::future<bool>> meetings;
    for (int i = 0; i < THREADS; ++i) {
      meetings.push_back(pool.addTask(
          [&] {
            std::unique_lock<std::mutex> lock(mutex);
            ++arrived;
            allThere.notify_all();
            // Returns false on timeout, which marks a round where some worker did not wake.
            return allThere.wait_for(lock, LONG_WAIT, [&] { return arrived == THREADS; });
          },
          0));
    }
    // Collecting every result before the round ends also keeps the mutex and counter alive for as
    // long as tasks use them.
    for (auto& met : meetings) EXPECT_TRUE(met.get()) << "round " << round;
  }
}

TEST(ExecuterTest, DestructionRunsEveryQueuedTask) {
  constexpr int TASKS = 50;
  std::atomic<int> ran{0};
  std::vector<std::future<void>> futures;
  Blocker first;  // both outlive the pool and the releaser
  Blocker second;
  std::thread releaser;
  {
    Executer pool("drain", 2);
    // Both workers are held, so all 50 tasks below are still queued when the scope closes.
    futures.push_back(first.occupy(pool));
    futures.push_back(second.occupy(pool));
    for (int i = 0; i < TASKS; ++i) {
      futures.push_back(pool.addTask([&ran] { ++ran; }, i));
    }
    // The workers go on only once the destructor below is (almost
    // certainly) under way, with every task still queued.
    releaser = std::thread([&first, &second] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      first.release();
      second.release();
    });
  }
  releaser.join();
  EXPECT_EQ(ran.load(), TASKS);
  // A zero wait suffices: the destructor has returned, so every future must be ready already.
  for (auto& future : futures) {
    EXPECT_EQ(future.wait_for(std::chrono::seconds(0)),
              std::future_status::ready);
  }
}

TEST(ExecuterTest, NamesEachThreadAfterThePoolAndItsIndex) {
  Executer pool("ab", 2);
  // Both tasks wait for each other, so each runs on its own thread.
  std::mutex mutex;
  std::condition_variable bothHere;
  std::vector<std::string> names;
  // True only if both tasks were present together, which proves that two different threads
  // recorded their names.
  auto recordName = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    names.push_back(currentThreadName());
    bothHere.notify_all();
    return bothHere.wait_for(lock, LONG_WAIT,
                             [&] { return names.size() == 2; });
  };
  std::future<bool> a = pool.addTask(recordName, 0);
  std::future<bool> b = pool.addTask(recordName, 0);
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  EXPECT_THAT(names,
              UnorderedElementsAre("threadpool_ab_0", "threadpool_ab_1"));
}

// The full name would be threadpool_sha1_worker_0. The first 15 bytes, 11 for "threadpool_" and 4
// for "sha1", are what remains.
TEST(ExecuterTest, LongThreadNamesAreCutToFifteenBytes) {
  Executer pool("sha1_worker", 1);
  EXPECT_EQ(pool.addTask(currentThreadName, 0).get(), "threadpool_sha1");
}

TEST(ExecuterTest, AddThreadsBelowOneStartsNothing) {
  Executer pool("late", 0);
  pool.addThreads(0);
  pool.addThreads(-1);
  std::future<int> task = pool.addTask([] { return 1; }, 0);
  // With no worker the task stays queued. It must survive until a thread is added below and then
  // run normally.
  EXPECT_EQ(task.wait_for(std::chrono::milliseconds(100)),
            std::future_status::timeout);
  pool.addThreads(1);
  EXPECT_EQ(task.get(), 1);
}

}  // namespace
}  // namespace threadpool
