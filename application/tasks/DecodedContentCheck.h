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

// Counts and hashes decoded output as it passes, against the content's
// SHA-1 (40 lower-case hexadecimal digits, compared exactly) and size.
class DecodedContentCheck {
 public:
  DecodedContentCheck(std::string sha1, std::uint64_t size);

  // Takes the next decoded chunk. False, taking nothing, when it would carry
  // the output past the content's size: the decoding should stop there,
  // before the rest of a stream that may be far larger is produced.
  bool take(std::string_view chunk);
  // Whether everything taken is exactly the content. Starts over afterwards.
  bool matches();
  // Forgets everything taken.
  void reset();

  std::uint64_t size() const { return size_; }

 private:
  std::string sha1_;
  std::uint64_t size_;
  std::uint64_t taken_ = 0;
  ferrow::SHA1 hasher_;
};

}  // namespace ferrow_update

#endif  // BRENIK_APPLICATION_TASKS_DECODEDCONTENTCHECK_H_
