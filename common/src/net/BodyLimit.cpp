#include "net/BodyLimit.h"

namespace brenik {
namespace net {

BodyLimit BodyLimit::announced(std::uint64_t bytes) { return {bytes, true}; }

BodyLimit BodyLimit::fixed(std::uint64_t bytes) { return {bytes, false}; }

bool BodyLimit::admit(std::size_t size) {
  // Written so that no sum can overflow: received_ never exceeds limit_.
  if (size > limit_ - received_) return false;
  received_ += size;
  return true;
}

std::string BodyLimit::refusal(const std::string& what) const {
  const std::string bytes = std::to_string(limit_);
  return announced_ ? what + " is larger than the " + bytes + " bytes announced for it"
                    : what + " is larger than the limit of " + bytes + " bytes";
}

}  // namespace net
}  // namespace brenik
