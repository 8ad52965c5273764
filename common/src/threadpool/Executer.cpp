#include "threadpool/Executer.h"

#include <system_error>

#include "threadpool/set_thread_name.h"

namespace threadpool {

Executer::Executer(std::string name, int threadCount) : name(std::move(name)) {
  try {
    addThreads(threadCount);
  } catch (...) {
    // No destructor runs for a half-built object, and a joinable thread left
    // in `threads` would end the process.
    stopAndJoin();
    throw;
  }
}

Executer::~Executer() { stopAndJoin(); }

void Executer::addThreads(int count) {
  for (int i = 0; i < count; ++i) {
    std::string threadName = "threadpool_" + name + "_" + std::to_string(i);
    threads.emplace_back(
        [this, threadName = std::move(threadName)] { workerLoop(threadName); });
  }
}

void Executer::push(Task task) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    tasks.push(std::move(task));
    // A busy thread looks at the queue before it waits again, so only an
    // idle thread that no earlier push has woken yet needs a signal: waking
    // costs the pushing thread a system call.
    if (idle > wakeups) {
      ++wakeups;
      wake = true;
    }
  }
  if (wake) condition.notify_one();
}

void Executer::workerLoop(const std::string& threadName) {
  utils::set_thread_name(threadName);
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    if (!tasks.empty()) {
      // top() is const only to protect the heap order, which depends on
      // `priority` alone; moving the promise out leaves that intact.
      Task task = std::move(const_cast<Task&>(tasks.top()));
      tasks.pop();
      lock.unlock();
      task.promise->complete();
      task.promise.reset();  // the work's captures die outside the lock
      lock.lock();
      continue;
    }
    if (stopping) return;
    ++idle;
    condition.wait(lock);
    --idle;
    // A spurious wake-up may use up another thread's signal; then a later
    // push signals once more than needed, which is harmless.
    if (wakeups > 0) --wakeups;
  }
}

void Executer::stopAndJoin() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  condition.notify_all();
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
  threads.clear();
}

}  // namespace threadpool
