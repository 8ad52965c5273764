/*
 * Checks that a value is loaded on demand, kept for its time to live and then replaced or dropped.
 * The fixture gives the variable a clock moved by hand and a loader that counts its calls, so a
 * test can tell a cached value from a new load by the counter and by an answer changed in between.
 * The last test uses real threads and the variable's default clock to check that simultaneous
 * callers share one load.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "net/CachedVariable.h"

namespace util {
namespace {

// The clock counts nanoseconds, while the time to live is given in seconds.
constexpr std::int64_t SECOND = 1000000000;

// A clock that moves only when told to.
struct FakeClock {
  std::atomic<std::int64_t> now{1000 * SECOND};
  CachedVariable<bool>::Clock function() {
    return [this] { return now.load(); };
  }
  void advance(std::int64_t seconds) { now += seconds * SECOND; }
};

class CachedVariableTest : public ::testing::Test {
 protected:
  // A loader that counts its calls and answers `answer`.
  CachedVariable<bool>::Loader loader() {
    return [this]() -> std::optional<bool> {
      // Counted before the answer is looked at, so a load that yields nothing counts too.
      ++loads;
      return answer;
    };
  }

  // Declared before the variable, which keeps a function reading this clock, so the clock is built
  // first and destroyed last.
  FakeClock clock;
  CachedVariable<bool> variable{30, clock.function()};
  std::optional<bool> answer = true;
  int loads = 0;
};

TEST_F(CachedVariableTest, ReloadsOnlyOnceTheTimeToLiveHasPassed) {
  EXPECT_EQ(variable.get_or_load_and_set(loader()), true);
  EXPECT_EQ(loads, 1);

  // From here on, a true can only come from the cache and a false only from a new load.
  answer = false;
  clock.advance(10);
  EXPECT_EQ(variable.get_or_load_and_set(loader()), true);
  clock.advance(20);  // exactly 30 s after the load: still fresh
  EXPECT_EQ(variable.get_or_load_and_set(loader()), true);
  EXPECT_EQ(loads, 1);

  clock.advance(1);
  EXPECT_EQ(variable.get_or_load_and_set(loader()), false);
  EXPECT_EQ(loads, 2);
}

TEST_F(CachedVariableTest, FreshnessCountsFromWhenTheLoaderReturned) {
  auto slowLoader = [this]() -> std::optional<bool> {
    // The load starts at 1000 s and returns at 1020 s. At 1050 s the value is exactly 30 s old and
    // still served; counted from the start of the load it would be 50 s old and be loaded again.
    clock.advance(20);
    ++loads;
    return true;
  };
  variable.get_or_load_and_set(slowLoader);
  clock.advance(30);
  variable.get_or_load_and_set(slowLoader);
  EXPECT_EQ(loads, 1);
  clock.advance(1);
  variable.get_or_load_and_set(slowLoader);
  EXPECT_EQ(loads, 2);
}

TEST_F(CachedVariableTest, ALoaderWithoutAnswerLeavesTheVariableEmpty) {
  answer = std::nullopt;
  EXPECT_EQ(variable.get_or_load_and_set(loader()), std::nullopt);
  // An empty answer is not cached, so the second call loads again although no time has passed.
  EXPECT_EQ(variable.get_or_load_and_set(loader()), std::nullopt);
  EXPECT_EQ(loads, 2);
}

TEST_F(CachedVariableTest, AnExpiredValueIsDroppedWhenTheReloadFails) {
  variable.get_or_load_and_set(loader());
  clock.advance(31);
  answer = std::nullopt;
  EXPECT_EQ(variable.get_or_load_and_set(loader()), std::nullopt);
  // Nothing is cached any more, even though no time passed.
  answer = false;
  EXPECT_EQ(variable.get_or_load_and_set(loader()), false);
  EXPECT_EQ(loads, 3);
}

TEST_F(CachedVariableTest, UpdateAndGetAlwaysLoads) {
  variable.get_or_load_and_set(loader());
  answer = false;
  // The stored value is still fresh here, so only a forced load can bring the new answer.
  EXPECT_EQ(variable.update_and_get(loader()), false);
  EXPECT_EQ(variable.get_or_load_and_set(loader()), false);
  EXPECT_EQ(loads, 2);
  // An update without an answer keeps the value it had.
  answer = std::nullopt;
  EXPECT_EQ(variable.update_and_get(loader()), std::nullopt);
  EXPECT_EQ(variable.get_or_load_and_set(loader()), false);
}

TEST_F(CachedVariableTest, ALoaderMayUseTheSameVariable) {
  auto nested = [this]() -> std::optional<bool> {
    // The inner update stores true while the outer load is still running. The outer result is
    // stored last and wins. A plain lock held during the load would block here for ever.
    EXPECT_EQ(variable.update_and_get(loader()), true);
    return false;
  };
  EXPECT_EQ(variable.get_or_load_and_set(nested), false);
  EXPECT_EQ(variable.get_or_load_and_set(loader()), false);
  EXPECT_EQ(loads, 1);
}

TEST_F(CachedVariableTest, AnEmptyLoaderThrows) {
  EXPECT_THROW(variable.get_or_load_and_set({}), std::bad_function_call);
}

TEST(CachedVariableThreadsTest, ConcurrentCallersShareOneLoad) {
  CachedVariable<int> variable(30);
  std::atomic<int> loads{0};
  auto slowLoader = [&]() -> std::optional<int> {
    ++loads;
    // Keeps the load open long enough for other threads to arrive during it. A thread that comes
    // later finds the value fresh, so the count stays 1 either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 7;
  };
  std::vector<std::thread> threads;
  std::atomic<int> sevens{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (variable.get_or_load_and_set(slowLoader) == 7) ++sevens;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(loads.load(), 1);
  EXPECT_EQ(sevens.load(), 8);
}

}  // namespace
}  // namespace util
