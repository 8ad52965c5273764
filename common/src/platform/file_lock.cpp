#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace brenik {
namespace platform {

namespace {

std::error_code errno_code(int value) { return std::error_code(value, std::generic_category()); }

// 0 once the exclusive lock is held, else the errno value of the failure.
int lockExclusively(int descriptor, FileLock::Wait wait) {
  const int operation = LOCK_EX | (wait == FileLock::Wait::Never ? LOCK_NB : 0);
  while (::flock(descriptor, operation) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

FileLock FileLock::acquire(const filesystem::path& file, Wait wait, std::error_code& ec) {
  const std::string text = file.toUnixyPath();
  int descriptor = -1;
  do {
    descriptor = ::open(text.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    ec = errno_code(errno);
    return FileLock();
  }
  FileLock lock(descriptor);
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) {
    ec = errno_code(errno);
    return FileLock();
  }
  // Another user's file could be held by that user for ever.
  if (info.st_uid != ::geteuid()) {
    ec = errno_code(EPERM);
    return FileLock();
  }
  if (const int error = lockExclusively(descriptor, wait)) {
    ec = errno_code(error);
    return FileLock();
  }
  ec.clear();
  return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : descriptor_(other.descriptor_) {
  other.descriptor_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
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
