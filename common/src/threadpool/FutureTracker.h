// The futures of one batch of pool tasks, collected in submission order.

#ifndef BRENIK_THREADPOOL_FUTURETRACKER_H_
#define BRENIK_THREADPOOL_FUTURETRACKER_H_

#include <future>
#include <type_traits>
#include <vector>

namespace threadpool {

// Belongs to the one thread that queues and collects the batch.
template <typename T>
class FutureTracker {
  static_assert(!std::is_void_v<T>, "a batch collects values");

 public:
  // Waits for every task in submission order and returns their values.
  // Futures without a shared state are skipped. When a task's future
  // rethrows, the exception leaves this call, the values taken so far are
  // lost, and `futures` keeps the futures of this batch: those already taken
  // are skipped by the next call, the rest are still to be collected.
  // On success `futures` is emptied, ready for the next batch.
  std::vector<T> consumeResults();

  std::vector<std::future<T>> futures;
};

template <typename T>
std::vector<T> FutureTracker<T>::consumeResults() {
  std::vector<T> results;
  results.reserve(futures.size());
  for (std::future<T>& future : futures) {
    if (!future.valid()) continue;
    results.push_back(future.get());
  }
  futures.clear();
  return results;
}

}  // namespace threadpool

#endif  // BRENIK_THREADPOOL_FUTURETRACKER_H_
