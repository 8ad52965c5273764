// Running one request to its end on the caller's thread.
//
// For callers that have nothing to do while the transfer runs: the request,
// with its handler and options set, goes to the queue, and the caller waits
// until the queue's worker is done with it. Everything the handler wrote is
// then complete and may be read without a lock.

#ifndef BRENIK_NET_BLOCKINGFETCH_H_
#define BRENIK_NET_BLOCKINGFETCH_H_

#include <memory>

#include "net/NetQueue.h"
#include "net/NetRequest.h"

namespace brenik {
namespace net {

// Queues the non-null, never queued `request` on `queue` and blocks until
// its completion promise is fulfilled, retries included. Returns the
// request's final status; the other outcome fields are set as the queue
// leaves them.
RequestStatus fetchBlocking(NetQueue& queue, const std::shared_ptr<NetRequest>& request);

}  // namespace net
}  // namespace brenik

#endif  // BRENIK_NET_BLOCKINGFETCH_H_
