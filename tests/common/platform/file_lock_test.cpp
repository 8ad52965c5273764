/*
 * Checks a lock on a file that keeps out other processes as well as other holders in the same
 * process. Each test acquires the lock in a temporary folder, either giving up at once or waiting
 * until it is free, and reads the outcome from held() and the error code. The lock ends with
 * release() or with the object that owns it. The tests also cover which files are refused and that
 * a started program does not prolong the lock.
 */
#include "platform/file_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "platform/process.h"
#include "platform/program_start.h"
#include "support/filesystem/temp_dir.h"

namespace brenik {
namespace platform {
namespace {

using Wait = FileLock::Wait;

class FileLockTest : public test::temp_dir_test {
 protected:
  filesystem::path file = tmp / "update.lock";
};

// Whether another process could take the lock at once: flock(1) started on
// the same file without waiting.
bool freeForAnotherProcess(const filesystem::path& file) {
  // With --nonblock, flock ends at once with code 3 if the file is locked. If it gets the lock it
  // runs "true" and passes on its code 0.
  const ProgramResult result =
      runProgram(filesystem::path::fromUnixyPath("/usr/bin/flock"),
                 {"--nonblock", "--conflict-exit-code", "3", file.toUnixyPath(), "true"},
                 filesystem::path::fromUnixyPath("/"));
  EXPECT_EQ(result.ending, ProgramResult::Ending::Exited);
  return result.code == 0;
}

TEST_F(FileLockTest, HoldsOtherProcessesOffUntilReleased) {
  std::error_code ec;
  FileLock lock = FileLock::acquire(file, Wait::Never, ec);
  ASSERT_TRUE(lock.held()) << ec.message();
  EXPECT_FALSE(ec);
  EXPECT_FALSE(freeForAnotherProcess(file));
  lock.release();
  EXPECT_FALSE(lock.held());
  EXPECT_TRUE(freeForAnotherProcess(file));
}

TEST_F(FileLockTest, ASecondLockIsBusyAndTheDestructorReleases) {
  std::error_code ec;
  {
    FileLock first = FileLock::acquire(file, Wait::Never, ec);
    ASSERT_TRUE(first.held());
    // Moving hands the lock over: the source no longer holds it, and it stays taken until the new
    // owner goes at the end of the block.
    FileLock moved = std::move(first);
    EXPECT_FALSE(first.held());
    // The same process is refused too, so the lock belongs to the object that acquired it and not
    // to the process.
    FileLock second = FileLock::acquire(file, Wait::Never, ec);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(ec, std::errc::operation_would_block);
  }
  EXPECT_TRUE(FileLock::acquire(file, Wait::Never, ec).held()) << ec.message();
}

TEST_F(FileLockTest, AWaitingLockIsTakenOnceTheHolderReleasesIt) {
  std::error_code ec;
  FileLock holder = FileLock::acquire(file, Wait::Never, ec);
  ASSERT_TRUE(holder.held());
  std::atomic<bool> released{false};
  std::atomic<bool> tookItBeforeRelease{false};
  std::thread waiter([&] {
    std::error_code waitEc;
    FileLock lock = FileLock::acquire(file, Wait::UntilFree, waitEc);
    // The flag is set before the release, so a waiter that really waited must see it as true here.
    if (!released) tookItBeforeRelease = true;
    EXPECT_TRUE(lock.held()) << waitEc.message();
  });
  // Gives the waiter time to reach its acquire call. If it is slower than this, the test still
  // passes, but without a wait having taken place.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Must come before the release. The other way round, the waiter could take the lock rightly and
  // still find the flag false.
  released = true;
  holder.release();
  waiter.join();
  EXPECT_FALSE(tookItBeforeRelease);
}

TEST_F(FileLockTest, CreatesAPrivateFileAndNeverTruncatesOne) {
  std::error_code ec;
  // The temporary lock is destroyed at the end of the statement, so the file is left behind
  // unlocked.
  ASSERT_TRUE(FileLock::acquire(file, Wait::Never, ec).held());
  EXPECT_EQ(tmp.mode_of("update.lock"), mode_t{0600});

  tmp.write("kept.lock", "content of an older run");
  ASSERT_TRUE(FileLock::acquire(tmp / "kept.lock", Wait::Never, ec).held());
  EXPECT_EQ(tmp.read("kept.lock"), "content of an older run");
}

TEST_F(FileLockTest, RefusesLinksOtherUsersFilesAndMissingFolders) {
  tmp.write("target", "not to be locked through a link");
  tmp.make_link("linked.lock", (tmp / "target").toUnixyPath());
  tmp.make_link("dangling.lock", (tmp / "created-through-link").toUnixyPath());
  tmp.write("foreign.lock", "");
  // Giving a file to another user needs root rights on Linux, so without them the test stops here.
  ASSERT_EQ(::chown((tmp / "foreign.lock").toUnixyPath().c_str(), 65534, 65534), 0);
  const struct {
    const char* name;
    int error;
  } cases[] = {
      {"linked.lock", ELOOP},
      {"dangling.lock", ELOOP},
      {"foreign.lock", EPERM},
      {"missing/update.lock", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Called with the waiting mode on purpose: these errors must come back at once, since no
    // amount of waiting would cure them.
    const FileLock lock = FileLock::acquire(tmp / c.name, Wait::UntilFree, ec);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(ec, std::error_code(c.error, std::generic_category())) << ec.message();
  }
  // Opening a dangling link with plain O_CREAT would create its target, so its absence shows that
  // the link was not followed.
  EXPECT_FALSE(tmp.present("created-through-link"));
  EXPECT_EQ(tmp.read("target"), "not to be locked through a link");
}

TEST_F(FileLockTest, AProgramStartedWhileTheLockIsHeldDoesNotKeepIt) {
  std::error_code ec;
  FileLock lock = FileLock::acquire(file, Wait::Never, ec);
  ASSERT_TRUE(lock.held());
  // Still running after the release below; it ends by itself.
  ASSERT_TRUE(startProgram(filesystem::path::fromUnixyPath("/bin/sleep"), {"1"},
                           filesystem::path::fromUnixyPath("/"), ec))
      << ec.message();
  // The child sleeps for a second. Had it inherited the open lock file, a lock that ends only on
  // closing would last as long as the child, and the acquire below would find it busy.
  lock.release();
  EXPECT_TRUE(FileLock::acquire(file, Wait::Never, ec).held()) << ec.message();
}

}  // namespace
}  // namespace platform
}  // namespace brenik
