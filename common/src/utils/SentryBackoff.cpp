/*
 * Keeps one atomic deadline and answers both questions about it by comparing it with a clock that
 * is read afresh on each call.
 */
#include "utils/SentryBackoff.h"

#include <chrono>
#include <utility>

namespace sentry {
namespace details {

long long millisSinceEpoch() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Backoff::Backoff(MillisClock clock) : clock_(std::move(clock)) {}

long long Backoff::now() const {
  return clock_ ? clock_() : millisSinceEpoch();
}

bool Backoff::shouldBackoff() const {
  // Loaded once, so the zero test and the comparison judge the same value even if another thread
  // stores a new one in between.
  const long long deadline = deadlineMillis_.load();
  return deadline != 0 && deadline >= now();
}

void Backoff::setBackOff(long long seconds) {
  deadlineMillis_.exchange(seconds * 1000 + now());
}

void Backoff::reset() { deadlineMillis_.exchange(0); }

long long Backoff::getRemainingBackoffInMillis() const {
  const long long remaining = deadlineMillis_.load() - now();
  // In the deadline's own millisecond this gives 0 although shouldBackoff still returns true.
  return remaining < 0 ? 0 : remaining;
}

}  // namespace details
}  // namespace sentry
