// The interface through which the request queue hands a response to its
// owner and asks, after each attempt, what becomes of the request.

#ifndef BRENIK_NET_NETHANDLER_H_
#define BRENIK_NET_NETHANDLER_H_

#include <cstddef>
#include <functional>

namespace brenik {
namespace net {

class NetRequest;

// What NetHandler::finish returns (as an int).
enum FinishResult : int {
  Done = 0,    // the request completes as Success
  Failed = 1,  // the request completes as Failed
  Retry = 2,   // the outcome is reset and the request queued again
};
// Any other value completes the request with the status the queue
// classified. Without network, every value but Retry completes it as
// NoConnection.

// Told by a handler that its threads are done with an attempt's body:
// false when they failed with it.
using BodySettled = std::function<void(bool written)>;

// All operations run on the worker thread of the queue carrying the request.
// finish may run with that queue's mutex held, so it must not queue a
// request on the same queue. Create handlers with std::make_shared; one
// handler serves one request.
class NetHandler {
 public:
  virtual ~NetHandler();

  // Called once per attempt, after the queue stored the attempt's status,
  // HTTP code, error text and response headers in the request, and once
  // when the queue finds no network. The default accepts Success only:
  // Done for it, Failed for anything else.
  virtual int finish(NetRequest* request);

  // Called for each chunk of response body as it arrives. 0 goes on; any
  // other value stops the transfer at once and the attempt fails. The
  // default drops the bytes. The body of a reply with an HTTP status of 400
  // or more never comes here: the queue ends such a transfer at its first
  // body byte, and the attempt concludes as that reply (Failed, with its
  // HTTP code and no error text).
  virtual int write(NetRequest* request, const char* data, std::size_t size);

  // Called once per attempt whose transfer ran, when the transfer has ended
  // and before the queue reads its outcome. A handler that hands its body
  // to other threads calls `settled` once they are done with it, from any
  // thread; false makes the attempt count as one whose write refused a
  // chunk. Until then the transfer keeps its place among those running at
  // once. The default calls settled(true) at once.
  virtual void settle(NetRequest* request, BodySettled settled);

  // Called at each progress report while the request's `abort` is not set:
  // bytes moved so far (down plus up) and bytes expected (0 while unknown).
  // The default does nothing.
  virtual void progress(NetRequest* request, long long now, long long total);
};

}  // namespace net
}  // namespace brenik

#endif  // BRENIK_NET_NETHANDLER_H_
