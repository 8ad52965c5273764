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

#include "platform/file_lock_testing.h"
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
    FileLock moved = std::move(first);
    EXPECT_FALSE(first.held());
    FileLock second = FileLock::acquire(file, Wait::Never, ec);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(ec, std::errc::operation_would_block);
    EXPECT_EQ(second.failure(), FileLock::Failure::Busy);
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

TEST_F(FileLockTest, AnyRegularFileOrFolderIsLockedReadOnlyWhateverItsOwnerAndMode) {
  tmp.write("foreign.lock", "left by another user");
  const std::string foreign = (tmp / "foreign.lock").toUnixyPath();
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(foreign.c_str(), 0444), 0);
  tmp.make_folder("folder.lock");
  for (const char* name : {"foreign.lock", "folder.lock"}) {
    SCOPED_TRACE(name);
    std::error_code ec;
    FileLock lock = FileLock::acquire(tmp / name, Wait::Never, ec);
    ASSERT_TRUE(lock.held()) << ec.message();
    EXPECT_EQ(lock.failure(), FileLock::Failure::None);
    EXPECT_FALSE(freeForAnotherProcess(tmp / name));
    lock.release();
    EXPECT_TRUE(freeForAnotherProcess(tmp / name));
  }
  EXPECT_EQ(tmp.read("foreign.lock"), "left by another user");
  EXPECT_EQ(tmp.mode_of("foreign.lock"), mode_t{0444});
}

TEST_F(FileLockTest, WhatCannotCarryALockIsToldFromWhatCannotBeMade) {
  tmp.write("target", "not to be locked through a link");
  tmp.make_link("linked.lock", (tmp / "target").toUnixyPath());
  tmp.make_link("dangling.lock", (tmp / "created-through-link").toUnixyPath());
  ASSERT_EQ(::mkfifo((tmp / "fifo.lock").toUnixyPath().c_str(), 0600), 0);
  const struct {
    const char* name;
    int lockCallFailure;  // of the file system; 0 for the system's answer
    FileLock::Failure failure;
    const char* message;
  } cases[] = {
      {"linked.lock", 0, FileLock::Failure::Unusable, "it is a symbolic link"},
      {"dangling.lock", 0, FileLock::Failure::Unusable, "it is a symbolic link"},
      {"fifo.lock", 0, FileLock::Failure::Unusable, "it is neither a regular file nor a folder"},
      {"nolck.lock", ENOLCK, FileLock::Failure::Unusable, "No locks available"},
      {"opnotsupp.lock", EOPNOTSUPP, FileLock::Failure::Unusable, "Operation not supported"},
      {"nosys.lock", ENOSYS, FileLock::Failure::Unusable, "Function not implemented"},
      {"io.lock", EIO, FileLock::Failure::Failed, "Input/output error"},
      {"missing/update.lock", 0, FileLock::Failure::Failed, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setLockCallFailure(c.lockCallFailure);
    std::error_code ec;
    const FileLock lock = FileLock::acquire(tmp / c.name, Wait::UntilFree, ec);
    setLockCallFailure(0);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.failure(), c.failure);
    EXPECT_EQ(ec.message(), c.message);
  }
  EXPECT_FALSE(tmp.present("created-through-link"));
  EXPECT_EQ(tmp.read("target"), "not to be locked through a link");
}

TEST_F(FileLockTest, ALimitedWaitTakesAReleasedLockAndGivesUpOnAHeldOne) {
  std::error_code ec;
  FileLock holder = FileLock::acquire(file, Wait::Never, ec);
  ASSERT_TRUE(holder.held());
  const FileLock refused = FileLock::acquire(file, std::chrono::milliseconds(100), ec);
  EXPECT_FALSE(refused.held());
  EXPECT_EQ(refused.failure(), FileLock::Failure::Busy);
  EXPECT_EQ(ec, std::errc::operation_would_block);

  std::thread releasing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.release();
  });
  const FileLock taken = FileLock::acquire(file, std::chrono::minutes(1), ec);
  releasing.join();
  EXPECT_TRUE(taken.held()) << ec.message();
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
