// A response handler that collects the body into a caller's string.

#ifndef BRENIK_NET_SAVETOSTRING_H_
#define BRENIK_NET_SAVETOSTRING_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/RetryHandler.h"

namespace brenik {
namespace net {

// `target` belongs to the caller and must outlive the request. It holds the
// complete body once the request's completion promise is fulfilled; after a
// retry only the latest attempt's bytes, since a retry clears it first.
class SaveToString : public RetryHandler {
 public:
  explicit SaveToString(std::string* target, std::int32_t maxTries = 0);
  ~SaveToString() override;

  // Appends the bytes to the target; always goes on.
  int write(NetRequest* request, const char* data, std::size_t size) override;
  // Clears the target.
  void reset() override;

  std::string* target;
};

}  // namespace net
}  // namespace brenik

#endif  // BRENIK_NET_SAVETOSTRING_H_
