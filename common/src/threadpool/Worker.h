// A pool together with the tracker of the batch it runs.

#ifndef BRENIK_THREADPOOL_WORKER_H_
#define BRENIK_THREADPOOL_WORKER_H_

#include <functional>
#include <string>
#include <utility>

#include "threadpool/Executer.h"
#include "threadpool/FutureTracker.h"

namespace threadpool {

// Queue work with addWork, then collect it with consumeResults. Destruction
// still runs every queued task before it returns (see Executer).
template <typename T>
class Worker : public Executer, public FutureTracker<T> {
 public:
  Worker(std::string name, int threadCount)
      : Executer(std::move(name), threadCount) {}

  // Queues `fn` and records its future for consumeResults.
  void addWork(std::function<T()> fn, long long priority) {
    this->futures.push_back(addTask(std::move(fn), priority));
  }
};

}  // namespace threadpool

#endif  // BRENIK_THREADPOOL_WORKER_H_
