// The back-off deadline of the crash-report client: after the service
// refused a report for rate limiting, new events are dropped until the
// deadline has passed.

#ifndef BRENIK_UTILS_SENTRYBACKOFF_H_
#define BRENIK_UTILS_SENTRYBACKOFF_H_

#include <atomic>
#include <functional>

namespace sentry {
namespace details {

// The wall clock in whole milliseconds since 1970, truncated.
long long millisSinceEpoch();

// A clock in milliseconds since 1970; the wall clock unless a test drives
// its own.
using MillisClock = std::function<long long()>;

// In force while the deadline is at or after now; a deadline of 0 never is.
// Safe from any thread: the deadline is one atomic value.
class Backoff {
 public:
  // Deadline 0. An empty `clock` means millisSinceEpoch.
  explicit Backoff(MillisClock clock = MillisClock());
  Backoff(const Backoff&) = delete;
  Backoff& operator=(const Backoff&) = delete;

  bool shouldBackoff() const;
  // The deadline becomes now + `seconds`; it replaces the old one, however
  // far away that was. Negative seconds put it in the past.
  void setBackOff(long long seconds);
  // Back to deadline 0.
  void reset();
  // Deadline minus now, or 0 when that is negative.
  long long getRemainingBackoffInMillis() const;

 private:
  long long now() const;

  const MillisClock clock_;
  std::atomic<long long> deadlineMillis_{0};
};

}  // namespace details
}  // namespace sentry

#endif  // BRENIK_UTILS_SENTRYBACKOFF_H_
