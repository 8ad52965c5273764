#include "net/NetRequest.h"

#include <cstddef>
#include <utility>

#include "net/NetHandler.h"

namespace brenik {
namespace net {
namespace {

// The host as the pattern "https?://([^/:]+@)?([^/:]+).*" (ECMAScript, a
// full match) captures it in its second group, found without std::regex:
// libstdc++ matches ".*" recursively, one stack frame per character, so a
// long URL would overflow the stack.
std::string hostOf(const std::string& url) {
  std::size_t start;
  if (url.compare(0, 7, "http://") == 0) {
    start = 7;
  } else if (url.compare(0, 8, "https://") == 0) {
    start = 8;
  } else {
    return std::string();
  }
  std::size_t end = url.find_first_of("/:", start);
  if (end == std::string::npos) end = url.size();
  // "." matches no line terminator, so the rest must hold none.
  if (url.find_first_of("\r\n", end) != std::string::npos) return std::string();
  // A user part runs up to the last "@" that has a user before it and
  // leaves a host after it.
  for (std::size_t at = end - 1; at > start; --at) {
    if (url[at] == '@' && at + 1 < end) return url.substr(at + 1, end - at - 1);
  }
  return url.substr(start, end - start);
}

}  // namespace

NetRequest::NetRequest(const std::string& url) : url(url), host(hostOf(url)) {}

NetRequest::~NetRequest() = default;

void NetRequest::setHandler(std::shared_ptr<NetHandler> newHandler) {
  handler = std::move(newHandler);
}

std::shared_ptr<NetHandler> NetRequest::getHandler() const { return handler; }

const std::string& NetRequest::getHost() const { return host; }

const std::string& NetRequest::getDescription() const {
  return describeByHost ? host : url;
}

void NetRequest::setContentType(const std::string& type) {
  headers["Content-Type"] = type;
}

std::string NetRequest::debugGetRequestString() const {
  std::string dump;
  for (const auto& [key, value] : headers) {
    if (key.empty() || value.empty()) continue;
    dump += key;
    dump += ':';
    dump += value;
    dump += '\n';
  }
  dump += '\n';
  dump += body;
  return dump;
}

void NetRequest::resetOutcome() {
  status = RequestStatus::None;
  httpCode = NO_HTTP_CODE;
  errorMessage.clear();
  responseHeaders.clear();
}

}  // namespace net
}  // namespace brenik
