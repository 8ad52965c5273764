// Hands the body chunks of one transfer attempt, in order, to a thread of a
// small shared pool, so that what a handler does with its bytes (hashing,
// writing a file) runs beside the request queue's worker instead of on it.
//
//   BodyPipe pipe([&](std::string_view chunk) { return save(chunk); });
//   pipe.push(data, size);                  // on the worker, per chunk
//   pipe.whenDrained([](bool ok) { ... });  // once the transfer ended
//
// At most `capacity` bytes wait at once: push blocks the caller until the
// consumer made room, which keeps the memory of a fast transfer to a slow
// disk bounded. Chunks are handed on in batches of a quarter of that, and
// whatever is left once drain or whenDrained is called.

#ifndef BRENIK_NET_BODYPIPE_H_
#define BRENIK_NET_BODYPIPE_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brenik {
namespace net {

class BodyPipe {
 public:
  // Takes one chunk; false fails the pipe: the chunks after it are dropped
  // unseen. Runs on one pool thread at a time, chunks in pushed order.
  using Consumer = std::function<bool(std::string_view chunk)>;
  // Told whether every chunk was consumed without a failure.
  using Drained = std::function<void(bool consumed)>;

  static constexpr std::size_t kDefaultCapacity = std::size_t{256} << 10;

  explicit BodyPipe(Consumer consumer, std::size_t capacity = kDefaultCapacity);
  BodyPipe(const BodyPipe&) = delete;
  BodyPipe& operator=(const BodyPipe&) = delete;
  // Waits until the pool is done with the pipe.
  ~BodyPipe();

  // Copies the chunk in, waiting while `capacity` bytes wait already. False,
  // taking nothing, once the consumer has failed. Chunks come from one
  // thread at a time.
  bool push(const char* data, std::size_t size);
  // Waits until every chunk pushed so far was consumed; true when none
  // failed.
  bool drain();
  // Calls `done` once every chunk pushed so far was consumed: at once on the
  // calling thread when none waits, else on the pool thread that consumed
  // the last one. Nothing may be pushed until it was called; the pipe may be
  // destroyed from within it.
  void whenDrained(Drained done);

 private:
  // Consumes chunks until none waits; on a pool thread.
  void serve();
  // Queues serve() on the pool, or consumes right here when there is no
  // pool: then the lock is released, and `this` may be gone when a drained
  // callback was set.
  void schedule(std::unique_lock<std::mutex>& lock);

  Consumer consumer_;
  const std::size_t capacity_;
  const std::size_t batch_;  // bytes that wake a pool thread
  std::mutex mutex_;
  std::condition_variable changed_;
  // Everything below is guarded by mutex_.
  std::deque<std::string> chunks_;
  std::vector<std::string> spare_;  // emptied chunks, kept for reuse
  std::size_t waiting_ = 0;         // bytes in chunks_
  bool serving_ = false;            // serve() is queued or running
  bool failed_ = false;
  Drained drained_;
};

}  // namespace net
}  // namespace brenik

#endif  // BRENIK_NET_BODYPIPE_H_
