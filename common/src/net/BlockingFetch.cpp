#include "net/BlockingFetch.h"

#include <future>

namespace brenik {
namespace net {

RequestStatus fetchBlocking(NetQueue& queue, const std::shared_ptr<NetRequest>& request) {
  // Taken before queueing: the worker may fulfil the promise at once.
  std::future<void> done = request->completion.get_future();
  queue.queue_action(request);
  done.wait();
  return request->status;
}

}  // namespace net
}  // namespace brenik
