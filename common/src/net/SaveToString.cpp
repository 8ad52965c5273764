#include "net/SaveToString.h"

namespace brenik {
namespace net {

SaveToString::SaveToString(std::string* target, std::int32_t maxTries)
    : RetryHandler(maxTries), target(target) {}

SaveToString::~SaveToString() = default;

int SaveToString::write(NetRequest*, const char* data, std::size_t size) {
  if (size > 0) target->append(data, size);
  return 0;
}

void SaveToString::reset() { target->clear(); }

}  // namespace net
}  // namespace brenik
