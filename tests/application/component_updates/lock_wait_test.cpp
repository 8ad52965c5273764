/*
 * Exercises LockWait against real lock files in a temporary directory, once with the lock free and
 * once with two locks already held. The held locks belong to this same process, so the tests count
 * on a second acquire of the same file conflicting even there. Results are read from three places:
 * the value take returns, the calls recorded by the fixture's window, and the captured log.
 */
#include "tasks/LockWait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "application/recording_window.h"
#include "platform/file_lock.h"
#include "support/filesystem/temp_dir.h"
#include "support/logging/captured_log.h"

namespace {

using brenik::platform::FileLock;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;
using Texts = std::vector<std::string>;

class LockWaitTest : public brenik::test::temp_dir_test {
 protected:
  FileLock heldElsewhere(const std::string& name) {
    std::error_code ec;
    // A non-fatal EXPECT is used below because gtest's ASSERT macros cannot appear in a function
    // that returns a value.
    FileLock lock = FileLock::acquire(tmp / name, FileLock::Wait::Never, ec);
    EXPECT_TRUE(lock.held()) << ec.message();
    return lock;
  }

  brenik::test::RecordingWindow window;
};

// Filtering by source file keeps messages logged from other files out of the exact list
// comparisons.
Texts messagesOf(const logging::testing::CapturedLog& log, const std::string& severity) {
  return logging::testing::messagesAt(log.lines(), severity, "LockWait.cpp");
}

TEST_F(LockWaitTest, AFreeLockIsTakenWithoutShowingAnything) {
  LockWait wait(window, std::chrono::milliseconds(300));
  FileLock lock;
  std::error_code ec;
  EXPECT_EQ(wait.take(tmp / "free.lock", "Title", lock, ec), LockWait::Result::Held);
  EXPECT_TRUE(lock.held());
  EXPECT_FALSE(wait.waited());
  EXPECT_TRUE(window.calls().empty());
}

// A run whose first wait spent the limit waits no longer for the next lock:
// it tries it once and gives up.
TEST_F(LockWaitTest, TheLimitCountsEveryWaitOfTheRunTogether) {
  const std::chrono::milliseconds limit(300);
  const FileLock first = heldElsewhere("first.lock");
  const FileLock second = heldElsewhere("second.lock");
  // Both takes must go through this one object, since the time already spent waiting is carried in
  // it.
  LockWait wait(window, limit);
  logging::testing::CapturedLog log;
  FileLock lock;
  std::error_code ec;

  EXPECT_EQ(wait.take(tmp / "first.lock", "Updating A...", lock, ec), LockWait::Result::GaveUp);
  // Timing starts after the first take, so only the second is measured. Were the limit counted per
  // lock, that take would last about 300 ms and fail the check below.
  const Clock::time_point before = Clock::now();
  EXPECT_EQ(wait.take(tmp / "second.lock", "Updating B...", lock, ec), LockWait::Result::GaveUp);
  EXPECT_LT(Clock::now() - before, limit);

  EXPECT_FALSE(lock.held());
  EXPECT_TRUE(wait.waited());
  const std::string head = "Gave up waiting for another update after 300 milliseconds: ";
  EXPECT_EQ(messagesOf(log, "Error"), (Texts{head + (tmp / "first.lock").toUnixyPath(),
                                              head + (tmp / "second.lock").toUnixyPath()}));
  // A breadcrumb shortens the folder of the file it names.
  EXPECT_THAT(messagesOf(log, "Info"),
              ElementsAre(AllOf(StartsWith("Another update is running, waiting for it to end: "),
                                EndsWith("/first.lock")),
                          AllOf(StartsWith("Another update is running, waiting for it to end: "),
                                EndsWith("/second.lock"))));
  // The title and status are expected again for the second lock, even though hardly any waiting is
  // left.
  EXPECT_EQ(window.callsStartingWith("title "),
            (Texts{"title Updating A...", "title Updating B..."}));
  EXPECT_EQ(window.callsStartingWith("status "),
            (Texts{"status Waiting for another update to finish...",
                   "status Waiting for another update to finish..."}));
}

}  // namespace
