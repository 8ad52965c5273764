// An exclusive lock on a file, held by this process until it is released.
//
// The lock is flock()'s, which a macOS layer takes the same way: advisory
// (only processes that ask for it are held back), bound to the open file,
// and released by the kernel when the process ends however it ends, so a
// killed holder never leaves a stale lock behind. The descriptor is closed
// on exec, so a program started while the lock is held does not hold it.

#ifndef BRENIK_PLATFORM_FILE_LOCK_H_
#define BRENIK_PLATFORM_FILE_LOCK_H_

#include <system_error>

#include "filesystem/path.h"

namespace brenik {
namespace platform {

class FileLock {
 public:
  // Whether acquire() waits while another process holds the lock.
  enum class Wait { UntilFree, Never };

  // Opens `file`, creating it with mode 0600 when it is missing (an
  // existing file is never truncated, and a symbolic link is never
  // followed), checks that the effective user owns it and takes its
  // exclusive lock. A held lock on success, with `ec` cleared. Otherwise a
  // lock that holds nothing, with `ec` set: operation_would_block when
  // another process holds it and `wait` is Never, operation_not_permitted
  // when the file belongs to another user, else the errno value of the open
  // or the lock that failed (ELOOP for a link).
  static FileLock acquire(const filesystem::path& file, Wait wait, std::error_code& ec);

  // Holds nothing.
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Releases the lock; the file stays.
  ~FileLock();

  bool held() const { return descriptor_ >= 0; }
  // Releases the lock now; nothing when none is held.
  void release();

 private:
  explicit FileLock(int descriptor) : descriptor_(descriptor) {}

  int descriptor_ = -1;
};

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_FILE_LOCK_H_
