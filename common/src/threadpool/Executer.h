// A fixed pool of named worker threads fed from one priority queue.

#ifndef BRENIK_THREADPOOL_EXECUTER_H_
#define BRENIK_THREADPOOL_EXECUTER_H_

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace threadpool {

// Runs queued tasks on its threads, the task with the smallest priority value
// first (tasks of equal priority in no fixed order). Each task hands its
// result, or the exception it threw, to the future addTask returned.
//
// Destruction waits for every task queued before it began: the queue is
// drained, then the threads end and are joined. Tasks must not be queued once
// destruction has begun. A pool without threads never runs its tasks, so
// their futures never become ready: give it at least one thread.
//
// addTask may be called from any thread; tasks run unlocked, up to the
// number of threads at once.
class Executer {
 public:
  // Starts `threadCount` threads (none when below 1), named
  // "threadpool_<name>_<index>" (cut to the system's limit, see
  // set_thread_name). Throws std::system_error when a thread cannot be
  // started; the threads already running are stopped and joined first.
  Executer(std::string name, int threadCount);
  Executer(const Executer&) = delete;
  Executer& operator=(const Executer&) = delete;
  ~Executer();

  // Starts `count` more threads (none when below 1). Their indexes count from
  // 0 again, so they repeat the names of the first threads. Throws
  // std::system_error when a thread cannot be started; the threads started
  // before it keep serving the pool.
  void addThreads(int count);

  // Queues `fn` (a callable taking no arguments) to run with `priority`.
  template <typename F>
  std::future<std::invoke_result_t<F&>> addTask(F fn, long long priority) {
    using T = std::invoke_result_t<F&>;
    return _addTask<T>(std::function<T()>(std::move(fn)), priority);
  }

  // Queues `fn`. An empty function makes the future rethrow
  // std::bad_function_call.
  template <typename T>
  std::future<T> _addTask(std::function<T()> fn, long long priority);

 private:
  struct Task {
    // The work together with the channel for its result.
    class IPromise {
     public:
      virtual ~IPromise() = default;
      // Runs the work and fulfils the future; never throws.
      virtual void complete() = 0;
    };

    std::unique_ptr<IPromise> promise;
    long long priority = 0;

    // The queue keeps its greatest element on top, so a task with a larger
    // priority value counts as the smaller one.
    bool operator<(const Task& other) const {
      return priority > other.priority;
    }
  };

  template <typename T>
  class Promise final : public Task::IPromise {
   public:
    Promise(std::promise<T> promise, std::function<T()> function)
        : promise_(std::move(promise)), function_(std::move(function)) {}
    void complete() override;

   private:
    std::promise<T> promise_;
    std::function<T()> function_;
  };

  void push(Task task);
  void workerLoop(const std::string& threadName);
  // Stops the pool once its queue is empty and joins every thread.
  void stopAndJoin();

  std::string name;
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable condition;
  std::atomic<bool> stopping{false};
  std::priority_queue<Task> tasks;
  // Under `mutex`: threads waiting for work, and signals sent to them that
  // no thread has woken up for yet.
  int idle = 0;
  int wakeups = 0;
};

template <typename T>
std::future<T> Executer::_addTask(std::function<T()> fn, long long priority) {
  std::promise<T> promise;
  std::future<T> future = promise.get_future();
  Task task;
  task.promise =
      std::make_unique<Promise<T>>(std::move(promise), std::move(fn));
  task.priority = priority;
  push(std::move(task));
  return future;
}

template <typename T>
void Executer::Promise<T>::complete() {
  try {
    if constexpr (std::is_void_v<T>) {
      function_();
      promise_.set_value();
    } else {
      promise_.set_value(function_());
    }
  } catch (...) {
    promise_.set_exception(std::current_exception());
  }
}

}  // namespace threadpool

#endif  // BRENIK_THREADPOOL_EXECUTER_H_
