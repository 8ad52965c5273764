#include "net/BodyPipe.h"

#include <memory>
#include <system_error>
#include <utility>

#include "threadpool/Executer.h"

namespace brenik {
namespace net {
namespace {

// As many threads as a request queue runs transfers at once.
constexpr int kPoolThreads = 6;
// Emptied chunks a pipe keeps for its next ones: enough to cover the
// capacity at libcurl's usual chunk sizes.
constexpr std::size_t kSpareChunks = 2;
// A pool thread is woken once this share of the capacity waits.
constexpr std::size_t kBatchesPerCapacity = 4;

// The pool every pipe shares, started on first use; null when its threads
// could not be started, and the pipes then consume on the pushing thread.
threadpool::Executer* pool() {
  static const std::unique_ptr<threadpool::Executer> shared =
      []() -> std::unique_ptr<threadpool::Executer> {
    try {
      return std::make_unique<threadpool::Executer>("body", kPoolThreads);
    } catch (const std::system_error&) {
      return nullptr;
    }
  }();
  return shared.get();
}

}  // namespace

BodyPipe::BodyPipe(Consumer consumer, std::size_t capacity)
    : consumer_(std::move(consumer)),
      capacity_(capacity),
      batch_(capacity / kBatchesPerCapacity) {}

BodyPipe::~BodyPipe() { drain(); }

bool BodyPipe::push(const char* data, std::size_t size) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A chunk larger than the capacity still passes once the pipe is empty.
  changed_.wait(lock, [this] { return failed_ || waiting_ < capacity_; });
  if (failed_) return false;
  std::string chunk;
  if (!spare_.empty()) {
    chunk = std::move(spare_.back());
    spare_.pop_back();
  }
  chunk.assign(data, size);
  waiting_ += size;
  chunks_.push_back(std::move(chunk));
  // Waking a pool thread costs the pushing thread more than copying a
  // chunk, so it is woken for a batch of them. While nobody serves, fewer
  // than a batch's bytes wait, so a full pipe is always being served.
  if (!serving_ && waiting_ >= batch_) schedule(lock);
  return true;
}

bool BodyPipe::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!serving_ && !chunks_.empty()) {
    schedule(lock);
    if (!lock.owns_lock()) lock.lock();
  }
  changed_.wait(lock, [this] { return !serving_; });
  return !failed_;
}

void BodyPipe::whenDrained(Drained done) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (serving_ || !chunks_.empty()) {
    drained_ = std::move(done);
    if (!serving_) schedule(lock);
    return;
  }
  const bool consumed = !failed_;
  lock.unlock();
  done(consumed);
}

void BodyPipe::schedule(std::unique_lock<std::mutex>& lock) {
  serving_ = true;
  if (threadpool::Executer* shared = pool()) {
    shared->addTask([this] { serve(); }, 0);
    return;
  }
  lock.unlock();
  serve();
}

void BodyPipe::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!chunks_.empty()) {
    std::string chunk = std::move(chunks_.front());
    chunks_.pop_front();
    const bool skip = failed_;
    lock.unlock();
    const bool consumed = skip || consumer_(chunk);
    lock.lock();
    waiting_ -= chunk.size();
    if (!consumed) failed_ = true;
    if (spare_.size() < kSpareChunks) {
      chunk.clear();
      spare_.push_back(std::move(chunk));
    }
    changed_.notify_all();
  }
  serving_ = false;
  Drained done = std::move(drained_);
  drained_ = nullptr;
  const bool consumed = !failed_;
  changed_.notify_all();
  // Whoever waits for the pipe may destroy it from here on.
  lock.unlock();
  if (done) done(consumed);
}

}  // namespace net
}  // namespace brenik
