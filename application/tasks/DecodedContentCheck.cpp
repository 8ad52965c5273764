/*
 * Holds decoded output to a declared size and SHA-1, counting and hashing each chunk that it
 * accepts.
 */
#include "tasks/DecodedContentCheck.h"

#include <utility>

namespace ferrow_update {

DecodedContentCheck::DecodedContentCheck(std::string sha1, std::uint64_t size)
    : sha1_(std::move(sha1)), size_(size), limit_(size > 0 ? size : kUndeclaredFileLimit) {}

bool DecodedContentCheck::take(std::string_view chunk) {
  // taken_ never passes limit_, so this subtraction cannot wrap, whereas adding a huge chunk size
  // to taken_ could.
  if (chunk.size() > limit_ - taken_) return false;
  taken_ += chunk.size();
  hasher_.update(chunk.data(), chunk.size());
  return true;
}

bool DecodedContentCheck::matches() {
  const bool whole = size_ == 0 || taken_ == size_;
  taken_ = 0;
  return hasher_.final() == sha1_ && whole;
}

void DecodedContentCheck::reset() {
  taken_ = 0;
  hasher_.reset();
}

}  // namespace ferrow_update
