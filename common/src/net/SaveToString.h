// A response handler that collects the body into a caller's string.

#ifndef BRENIK_NET_SAVETOSTRING_H_
#define BRENIK_NET_SAVETOSTRING_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/BodyLimit.h"
#include "net/RetryHandler.h"

namespace brenik {
namespace net {

// `target` belongs to the caller and must outlive the request. It holds the
// complete body once the request's completion promise is fulfilled; after a
// retry only the latest attempt's bytes, since a retry clears it first.
// A body that grows past `limit` fails the attempt (logged with the
// request's description), so the target never holds more than the limit.
class SaveToString : public RetryHandler {
 public:
  SaveToString(std::string* target, BodyLimit limit, std::int32_t maxTries = 0);
  ~SaveToString() override;

  // Appends the bytes to the target and goes on, unless they pass the
  // limit: then it stops the transfer.
  int write(NetRequest* request, const char* data, std::size_t size) override;
  // Clears the target.
  void reset() override;

  std::string* target;

 private:
  BodyLimit limit_;
};

}  // namespace net
}  // namespace brenik

#endif  // BRENIK_NET_SAVETOSTRING_H_
