/*
 * Turns a failed attempt into a retry while the budget lasts; otherwise NetHandler decides.
 */
#include "net/RetryHandler.h"

#include "net/NetRequest.h"

namespace brenik {
namespace net {

RetryHandler::RetryHandler(std::int32_t maxTries) : maxTries(maxTries) {}

RetryHandler::~RetryHandler() = default;

int RetryHandler::finish(NetRequest* request) {
  if (request->status == RequestStatus::Success || tries >= maxTries) {
    return NetHandler::finish(request);
  }
  ++tries;
  // Virtual: a subclass clears its partial result here.
  reset();
  return Retry;
}

void RetryHandler::reset() {}

}  // namespace net
}  // namespace brenik
