#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "platform/file_lock_testing.h"

namespace brenik {
namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using Failure = FileLock::Failure;

// How often a limited wait asks again.
constexpr std::chrono::milliseconds kRetryInterval{50};
// Creation races with a removal by another process at most this often.
constexpr int kOpenAttempts = 8;

std::atomic<int> lockCallFailure{0};

// The entries at a lock path that no lock is taken on, told in words.
enum class Unlockable { Link = 1, OtherKind };

class UnlockableCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "lock file"; }
  std::string message(int value) const override {
    return static_cast<Unlockable>(value) == Unlockable::Link
               ? "it is a symbolic link"
               : "it is neither a regular file nor a folder";
  }
};

std::error_code unlockable(Unlockable kind) {
  static const UnlockableCategory category;
  return std::error_code(static_cast<int>(kind), category);
}

std::error_code errno_code(int value) { return std::error_code(value, std::generic_category()); }

bool lockableKind(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

// The lock call errors of a file system that has no locks.
bool unsupportedLockCall(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

int tryLock(int descriptor, bool block) {
  if (const int failure = lockCallFailure.load()) return failure;
  const int operation = LOCK_EX | (block ? 0 : LOCK_NB);
  while (::flock(descriptor, operation) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// 0 once the exclusive lock is held, else the errno value of the failure.
// With `until` it asks again until then; without, it blocks for as long as
// `wait` says.
int lockExclusively(int descriptor, FileLock::Wait wait, const Clock::time_point* until) {
  if (until == nullptr) return tryLock(descriptor, wait == FileLock::Wait::UntilFree);
  for (;;) {
    const int error = tryLock(descriptor, false);
    if (error != EWOULDBLOCK) return error;
    const Clock::time_point now = Clock::now();
    if (now >= *until) return error;
    std::this_thread::sleep_for(std::min<Clock::duration>(kRetryInterval, *until - now));
  }
}

// Opens what `text` names for the lock, making it when it is missing; a
// descriptor, or -1 with `failure` and `ec` set.
int openForLock(const std::string& text, Failure& failure, std::error_code& ec) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    struct stat info {};
    if (::lstat(text.c_str(), &info) != 0) {
      if (errno != ENOENT) break;
      const int made =
          ::open(text.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (made >= 0) return made;
      if (errno == EEXIST || errno == EINTR) continue;
      break;
    }
    if (S_ISLNK(info.st_mode)) {
      failure = Failure::Unusable;
      ec = unlockable(Unlockable::Link);
      return -1;
    }
    if (!lockableKind(info.st_mode)) {
      failure = Failure::Unusable;
      ec = unlockable(Unlockable::OtherKind);
      return -1;
    }
    // Without blocking: what replaced the entry since may be a FIFO.
    const int opened = ::open(text.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (opened >= 0) {
      if (::fstat(opened, &info) == 0 && lockableKind(info.st_mode)) return opened;
      ::close(opened);
      failure = Failure::Unusable;
      ec = unlockable(Unlockable::OtherKind);
      return -1;
    }
    if (errno == ENOENT || errno == EINTR) continue;
    if (errno == ELOOP) {
      failure = Failure::Unusable;
      ec = unlockable(Unlockable::Link);
      return -1;
    }
    failure = errno == EACCES || errno == EPERM ? Failure::Unusable : Failure::Failed;
    ec = errno_code(errno);
    return -1;
  }
  failure = Failure::Failed;
  ec = errno_code(errno);
  return -1;
}

}  // namespace

void setLockCallFailure(int error) { lockCallFailure.store(error); }

FileLock FileLock::acquire(const filesystem::path& file, Wait wait, std::error_code& ec) {
  return take(file, wait, nullptr, ec);
}

FileLock FileLock::acquire(const filesystem::path& file, std::chrono::milliseconds limit,
                           std::error_code& ec) {
  const Clock::time_point until = Clock::now() + limit;
  return take(file, Wait::UntilFree, &until, ec);
}

FileLock FileLock::take(const filesystem::path& file, Wait wait, const Clock::time_point* until,
                        std::error_code& ec) {
  Failure failure = Failure::Failed;
  const int descriptor = openForLock(file.toUnixyPath(), failure, ec);
  if (descriptor < 0) return FileLock(failure);
  FileLock lock(descriptor);
  if (const int error = lockExclusively(descriptor, wait, until)) {
    ec = errno_code(error);
    return FileLock(error == EWOULDBLOCK           ? Failure::Busy
                    : unsupportedLockCall(error) ? Failure::Unusable
                                                 : Failure::Failed);
  }
  ec.clear();
  return lock;
}

FileLock::FileLock(FileLock&& other) noexcept
    : descriptor_(other.descriptor_), failure_(other.failure_) {
  other.descriptor_ = -1;
  other.failure_ = Failure::None;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    descriptor_ = other.descriptor_;
    failure_ = other.failure_;
    other.descriptor_ = -1;
    other.failure_ = Failure::None;
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (descriptor_ < 0) return;
  // Closing the only descriptor of the open file releases its lock.
  ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace platform
}  // namespace brenik
