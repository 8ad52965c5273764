/*
 * Checks which name a thread really carries after set_thread_name, by reading it back with
 * pthread_getname_np from inside that same thread.
 */
#include "threadpool/set_thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

namespace utils {
namespace {

std::string nameGivenBy(const std::string& requested) {
  std::string result;
  // A new thread for each request leaves the name of the test's own thread alone. It writes
  // result, which is read after the join, so no lock is needed.
  std::thread thread([&] {
    set_thread_name(requested);
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    result = name;
  });
  thread.join();
  return result;
}

TEST(SetThreadNameTest, KeepsNamesUpToFifteenBytesAndCutsLongerOnes) {
  struct Case {
    std::string requested;
    std::string expected;
  } cases[] = {
      {"short", "short"},
      {"exactly15bytes_", "exactly15bytes_"},
      {"sixteen_bytes_16", "sixteen_bytes_1"},
      {"NetQueue::thread_fn", "NetQueue::threa"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nameGivenBy(c.requested), c.expected) << c.requested;
  }
}

}  // namespace
}  // namespace utils
