// The check that what an LZMA-alone stream decodes to is the file it stands
// for. The digest of the compressed bytes only proves that they are the ones
// published; the stream itself may still decode to other content, or to far
// more bytes than the file has.

#ifndef BRENIK_APPLICATION_TASKS_DECODEDCONTENTCHECK_H_
#define BRENIK_APPLICATION_TASKS_DECODEDCONTENTCHECK_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "ferrow/SHA1.h"

namespace ferrow_update {

// The most bytes a file may have whose release manifest declares no size
// for it (a size of 0, which is also what an absent size reads as), both as
// downloaded and as decoded.
inline constexpr std::uint64_t kUndeclaredFileLimit = std::uint64_t{4} << 30;

// Counts and hashes decoded output as it passes, against the content's
// SHA-1 (40 lower-case hexadecimal digits, compared exactly) and size. A
// size of 0 is one not declared: the output may then have up to
// kUndeclaredFileLimit bytes, and its SHA-1 alone decides.
class DecodedContentCheck {
 public:
  DecodedContentCheck(std::string sha1, std::uint64_t size);

  // Takes the next decoded chunk. False, taking nothing, when it would carry
  // the output past the content's size (or the undeclared limit): the
  // decoding should stop there, before the rest of a stream that may be far
  // larger is produced.
  bool take(std::string_view chunk);
  // Whether everything taken is exactly the content: its SHA-1, and its size
  // when declared. Starts over afterwards.
  bool matches();
  // Forgets everything taken.
  void reset();

 private:
  std::string sha1_;
  // The declared size, 0 when none was.
  std::uint64_t size_;
  // The most output taken: the declared size, or kUndeclaredFileLimit.
  std::uint64_t limit_;
  std::uint64_t taken_ = 0;
  ferrow::SHA1 hasher_;
};

}  // namespace ferrow_update

#endif  // BRENIK_APPLICATION_TASKS_DECODEDCONTENTCHECK_H_
