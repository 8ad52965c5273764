// An exclusive lock on a file, held by this process until it is released.
//
// The lock is flock()'s, which a macOS layer takes the same way: advisory
// (only processes that ask for it are held back), bound to the open file,
// and released by the kernel when the process ends however it ends, so a
// killed holder never leaves a stale lock behind. The descriptor is closed
// on exec, so a program started while the lock is held does not hold it.

#ifndef BRENIK_PLATFORM_FILE_LOCK_H_
#define BRENIK_PLATFORM_FILE_LOCK_H_

#include <chrono>
#include <system_error>

#include "filesystem/path.h"

namespace brenik {
namespace platform {

class FileLock {
 public:
  // Whether acquire() waits while another process holds the lock.
  enum class Wait { UntilFree, Never };

  // Why a lock that acquire() returned holds nothing.
  enum class Failure {
    None,      // it is held, or it never came from acquire()
    Busy,      // another process holds it
    Unusable,  // nothing at the path can carry a lock
    Failed,    // the file could not be made or opened
  };

  // Takes the exclusive lock of `file`. A missing file is created with mode
  // 0600; an existing regular file or folder is opened read-only, whatever
  // its owner and mode (the lock needs no write access), and never
  // truncated. A symbolic link is never followed. A held lock on success,
  // with `ec` cleared. Otherwise a lock that holds nothing, whose failure()
  // tells why, with `ec`:
  //   Busy: operation_would_block, when another process holds it and `wait`
  //     is Never;
  //   Unusable: the path names a link or neither a regular file nor a folder
  //     (`ec` says which in words), an entry this user may not open
  //     (EACCES), or the file system does not support the lock call
  //     (ENOLCK, EOPNOTSUPP, ENOSYS);
  //   Failed: the errno value of the creation or status query that failed
  //     (ENOENT for a missing folder, EACCES, EROFS, ...).
  static FileLock acquire(const filesystem::path& file, Wait wait, std::error_code& ec);
  // The same, waiting at most about `limit` while another process holds the
  // lock: Busy when it is still held then.
  static FileLock acquire(const filesystem::path& file, std::chrono::milliseconds limit,
                          std::error_code& ec);

  // Holds nothing.
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Releases the lock; the file stays.
  ~FileLock();

  bool held() const { return descriptor_ >= 0; }
  Failure failure() const { return failure_; }
  // Releases the lock now; nothing when none is held.
  void release();

 private:
  explicit FileLock(int descriptor) : descriptor_(descriptor) {}
  explicit FileLock(Failure failure) : failure_(failure) {}

  // Waits until `until` when it is given, else as `wait` says.
  static FileLock take(const filesystem::path& file, Wait wait,
                       const std::chrono::steady_clock::time_point* until, std::error_code& ec);

  int descriptor_ = -1;
  Failure failure_ = Failure::None;
};

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_FILE_LOCK_H_
