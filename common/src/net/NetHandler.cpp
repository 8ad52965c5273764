/*
 * Lets a handler override only what it needs: left alone, it drops the body, settles it within the
 * call and never asks for a retry.
 */
#include "net/NetHandler.h"

#include "net/NetRequest.h"

namespace brenik {
namespace net {

NetHandler::~NetHandler() = default;

int NetHandler::finish(NetRequest* request) {
  return request->status == RequestStatus::Success ? Done : Failed;
}

int NetHandler::write(NetRequest*, const char*, std::size_t) { return 0; }

void NetHandler::settle(NetRequest*, BodySettled settled) { settled(true); }

void NetHandler::progress(NetRequest*, long long, long long) {}

}  // namespace net
}  // namespace brenik
