// A request made for a queue test, with its completion future taken before
// it is queued.

#ifndef BRENIK_TESTS_COMMON_NET_QUEUED_REQUEST_H_
#define BRENIK_TESTS_COMMON_NET_QUEUED_REQUEST_H_

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "net/NetHandler.h"
#include "net/NetRequest.h"

namespace brenik {
namespace net {

struct Queued {
  std::shared_ptr<NetRequest> request;
  std::future<void> done;
};

inline Queued makeRequest(const std::string& url,
                          std::shared_ptr<NetHandler> handler = nullptr) {
  Queued queued{std::make_shared<NetRequest>(url), {}};
  queued.request->setHandler(std::move(handler));
  queued.done = queued.request->completion.get_future();
  return queued;
}

// True once the request completed. Long enough for any request of the
// tests; a queue that never completes a request fails the test instead of
// hanging it.
inline bool completes(Queued& queued) {
  return queued.done.wait_for(std::chrono::seconds(30)) ==
         std::future_status::ready;
}

}  // namespace net
}  // namespace brenik

#endif  // BRENIK_TESTS_COMMON_NET_QUEUED_REQUEST_H_
