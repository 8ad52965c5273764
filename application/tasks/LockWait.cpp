#include "tasks/LockWait.h"

#include <string>

#include "logging/Internal.h"
#include "utils/SentryLogger.h"

using brenik::filesystem::path;
using brenik::platform::FileLock;
using std::chrono::milliseconds;

namespace {

// "10 minutes", "1 minute"; a limit of no whole minutes in milliseconds.
std::string spoken(milliseconds limit) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(limit);
  if (minutes.count() > 0 && minutes == limit) {
    return std::to_string(minutes.count()) + (minutes.count() == 1 ? " minute" : " minutes");
  }
  return std::to_string(limit.count()) + " milliseconds";
}

}  // namespace

LockWait::LockWait(Window& window, milliseconds limit)
    : window_(window), limit_(limit), left_(limit) {}

LockWait::Result LockWait::take(const path& file, const std::string& title, FileLock& lock,
                                std::error_code& ec) {
  lock = FileLock::acquire(file, FileLock::Wait::Never, ec);
  if (lock.failure() == FileLock::Failure::Busy) {
    BRENIK_BREADCRUMB(Info, Update) << "Another update is running, waiting for it to end: " << file;
    waited_ = true;
    window_.show();
    window_.setTitle(title);
    window_.setStatus(kWaitingStatus);
    window_.setIndeterminate(true);
    const auto start = std::chrono::steady_clock::now();
    lock = FileLock::acquire(file, left_, ec);
    const auto spent =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    left_ = spent < left_ ? left_ - spent : milliseconds::zero();
  }
  switch (lock.failure()) {
    case FileLock::Failure::None:
      return Result::Held;
    case FileLock::Failure::Busy:
      BRENIK_ERROR_EVENT(Error) << "Gave up waiting for another update after " << spoken(limit_)
                                << ": " << file;
      return Result::GaveUp;
    case FileLock::Failure::Unusable:
      logging::log(logging::Severity::Warning, __FILE__, __LINE__)
          << file << " cannot be used as a lock (" << ec.message()
          << "), so this update goes on without it: another start at the same time is not "
             "kept apart.";
      return Result::WithoutLock;
    case FileLock::Failure::Failed:
      break;
  }
  return Result::Failed;
}
