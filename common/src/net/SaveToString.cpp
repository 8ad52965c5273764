/*
 * Gathers body chunks in the caller's string, with the limit and the string emptied together
 * between attempts.
 */
#include "net/SaveToString.h"

#include "logging/Internal.h"
#include "net/NetRequest.h"
#include "utils/SentryLogger.h"

namespace brenik {
namespace net {

SaveToString::SaveToString(std::string* target, BodyLimit limit, std::int32_t maxTries)
    : RetryHandler(maxTries), target(target), limit_(limit) {}

SaveToString::~SaveToString() = default;

int SaveToString::write(NetRequest* request, const char* data, std::size_t size) {
  // Asked before appending, so a refused chunk leaves the target as it was.
  if (!limit_.admit(size)) {
    BRENIK_BREADCRUMB(Error, Network)
        << limit_.refusal("The response of " + request->getDescription());
    // Non-zero makes data_in_callback end the transfer.
    return 1;
  }
  if (size > 0) target->append(data, size);
  return 0;
}

void SaveToString::reset() {
  target->clear();
  limit_.restart();
}

}  // namespace net
}  // namespace brenik
