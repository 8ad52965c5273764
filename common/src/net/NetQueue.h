// The request queue: runs HTTP(S) requests in the background.
//
//   auto request = std::make_shared<brenik::net::NetRequest>(url);
//   request->setHandler(std::make_shared<brenik::net::SaveToString>(
//       &text, brenik::net::BodyLimit::fixed(1 << 20)));
//   auto done = request->completion.get_future();
//   queue.queue_action(request);
//   done.wait();  // the outcome fields of `request` are now set
//
// (net/BlockingFetch.h does the last three steps for a caller that only
// waits.)
//
// One worker thread per queue, started by the first request, runs every
// transfer, every handler call and every completion (a handler may hand its
// body on to threads of its own, see NetHandler::settle). At most six
// transfers run at once, those whose body is still being settled included; requests start in the order in which they were queued, and a
// retried request joins the line behind every request already waiting. While
// the machine has no network, requests are not started: each is completed
// with the status NoConnection, unless its handler asks for a retry.

#ifndef BRENIK_NET_NETQUEUE_H_
#define BRENIK_NET_NETQUEUE_H_

#include <functional>
#include <memory>
#include <string>

namespace brenik {
namespace net {

class NetRequest;
class NetQueuePrivate;

// The User-Agent of requests that name none, unless the queue is given
// another.
inline constexpr char DEFAULT_USER_AGENT[] = "VerdaneLauncher/1.0";

// How a queue is built. The defaults are the program's behaviour; the other
// fields let tests reach their local peers and their limits quickly.
struct NetQueueSettings {
  // User-Agent of requests whose own `userAgent` is empty.
  std::string userAgent = DEFAULT_USER_AGENT;
  // A PEM file of the certificate authorities to trust; empty means the
  // system trust store. Peer and host name are verified either way.
  std::string caBundlePath;
  // A transfer slower than `lowSpeedLimit` bytes per second for
  // `lowSpeedTime` seconds is abandoned as timed out.
  long lowSpeedLimit = 30;
  long lowSpeedTime = 60;
  // Whether the machine has a usable network; empty means
  // brenik::platform::hasNetworkAccess. Called on the worker thread only.
  std::function<bool()> networkProbe;
  // How long an answer of the probe is trusted, in seconds.
  long networkCheckSeconds = 30;
};

class NetQueue {
 public:
  // A queue with DEFAULT_USER_AGENT.
  NetQueue();
  explicit NetQueue(const std::string& userAgent);
  explicit NetQueue(NetQueueSettings settings);
  NetQueue(const NetQueue&) = delete;
  NetQueue& operator=(const NetQueue&) = delete;
  // Blocks until every queued and running request has completed, retries
  // included, then stops the worker thread.
  ~NetQueue();

  // Hands a non-null request to the worker and returns at once. A request
  // is queued once: its completion promise can be fulfilled only once.
  // The worker fulfils the promise last, after the outcome fields are set
  // and the handler's finish has run. Requests must not be queued from a
  // handler's finish on the same queue (it may run under the queue's lock).
  void queue_action(std::shared_ptr<NetRequest> request);

 protected:
  // A queue around a worker the library has built itself.
  explicit NetQueue(std::unique_ptr<NetQueuePrivate> d);

 private:
  std::unique_ptr<NetQueuePrivate> d;
};

}  // namespace net
}  // namespace brenik

#endif  // BRENIK_NET_NETQUEUE_H_
