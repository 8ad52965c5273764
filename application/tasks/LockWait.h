// Taking the update locks of one run. Only a lock that another run holds is
// waited for, with the update window open, and all the waits of the run
// together are bounded: a run that stopped or hung while it holds a lock
// keeps the others waiting for no longer than the limit. A lock file that
// cannot carry a lock is passed over, so that it cannot block every start;
// two starts at once are then not kept apart by that lock.

#ifndef BRENIK_APPLICATION_TASKS_LOCKWAIT_H_
#define BRENIK_APPLICATION_TASKS_LOCKWAIT_H_

#include <chrono>
#include <string>
#include <system_error>

#include "Window.h"
#include "filesystem/path.h"
#include "platform/file_lock.h"

class LockWait {
 public:
  enum class Result {
    Held,         // the lock is held
    WithoutLock,  // the file cannot carry a lock: a Warning line said so
    GaveUp,       // another run held it past the limit: an error event said so
    Failed,       // the file could not be made or opened: `ec` tells why
  };

  // How long the waits of one run may take together.
  static constexpr std::chrono::milliseconds kLimit = std::chrono::minutes(10);
  // The status the window shows while a run waits.
  static constexpr const char* kWaitingStatus = "Waiting for another update to finish...";

  // `window` must outlive this object.
  explicit LockWait(Window& window, std::chrono::milliseconds limit = kLimit);
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;

  // Takes the lock of `file` into `lock`. When another run holds it: an Info
  // line with a breadcrumb "Another update is running, waiting for it to
  // end: <file>", the window opened at once with `title` and the waiting
  // status, its busy indicator on, and a wait for as long as the limit has
  // left; once that is spent, the error event "Gave up waiting for another
  // update after <limit>: <file>". Nothing is logged for Failed.
  Result take(const brenik::filesystem::path& file, const std::string& title,
              brenik::platform::FileLock& lock, std::error_code& ec);

  // Whether a take() had to wait.
  bool waited() const { return waited_; }

 private:
  Window& window_;
  const std::chrono::milliseconds limit_;
  std::chrono::milliseconds left_;
  bool waited_ = false;
};

#endif  // BRENIK_APPLICATION_TASKS_LOCKWAIT_H_
