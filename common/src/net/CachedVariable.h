// A value with a time to live, reloaded on demand.

#ifndef BRENIK_NET_CACHEDVARIABLE_H_
#define BRENIK_NET_CACHEDVARIABLE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace util {

// Empty until the first successful load, then fresh for `ttl` seconds after
// each successful load (the boundary itself included). A load that returns
// nothing leaves the variable as it was, so an expired value is gone and the
// next call loads again.
//
// Safe to use from several threads: callers wait while another one loads.
// The lock is recursive, so a loader may use the same variable again on its
// own thread.
template <typename T>
class CachedVariable {
 public:
  using Loader = std::function<std::optional<T>()>;
  // Nanoseconds on a clock that never goes backwards.
  using Clock = std::function<std::int64_t()>;

  // The steady clock, the default time source.
  static std::int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // `clock` lets tests move time by hand.
  explicit CachedVariable(std::int64_t ttlSeconds, Clock clock = &steadyNow)
      : ttl(ttlSeconds), clock(std::move(clock)) {}
  CachedVariable(const CachedVariable&) = delete;
  CachedVariable& operator=(const CachedVariable&) = delete;

  // The cached value while it is fresh, otherwise update_and_get(loader).
  // The lock is held throughout, the load included.
  std::optional<T> get_or_load_and_set(Loader loader) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (value) {
      if (ttl * NANOS_PER_SECOND + loadedAt >= clock()) return value;
      value.reset();
    }
    return update_and_get(std::move(loader));
  }

  // Calls the loader (an empty one throws std::bad_function_call) and
  // stores a present result, timed from when the loader returned.
  std::optional<T> update_and_get(Loader loader) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    std::optional<T> loaded = loader();
    if (!loaded) return loaded;
    value = loaded;
    loadedAt = clock();
    return loaded;
  }

 private:
  static constexpr std::int64_t NANOS_PER_SECOND = 1000000000;

  std::int64_t ttl;
  std::int64_t loadedAt = 0;
  std::recursive_mutex mutex;
  std::optional<T> value;
  Clock clock;
};

}  // namespace util

#endif  // BRENIK_NET_CACHEDVARIABLE_H_
