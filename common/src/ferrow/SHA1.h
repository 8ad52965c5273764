// The SHA-1 message digest (FIPS 180-4), rendered the one way the whole
// system writes a SHA-1: 40 lower-case hexadecimal digits.

#ifndef BRENIK_FERROW_SHA1_H_
#define BRENIK_FERROW_SHA1_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace ferrow {

// An incremental SHA-1 computation. A plain value: copy it to fork a
// computation, move it freely. An object is always ready for input; there is
// no finished or error state. One object is used by one thread at a time.
//
// The digest covers every byte fed since construction or the last reset(),
// however the bytes were split across calls.
class SHA1 {
 public:
  SHA1();

  // Forgets every byte fed so far.
  void reset();

  // Feeds every byte of `s`.
  void update(const std::string& s);
  // Feeds the bytes read from `is` until a read comes up short: at the end of
  // the stream or at a read error, which ends the input silently (the digest
  // covers the bytes read before it). The stream is left with its failbit
  // set; a stream that has already failed adds nothing.
  void update(std::istream& is);
  // Feeds `n` bytes from `data`; a null `data` or an `n` of 0 adds nothing.
  void update(const void* data, std::size_t n);

  // The digest of every byte fed since the last reset; resets the object, so
  // it is ready for the next message.
  std::string final();

  // The digest of what update(stream) reads from `stream`.
  static std::string from_stream(std::istream& stream);
  // The digest of `s`.
  // Not called by either program, which digest with sha1().
  static std::string from_string(const std::string& s);
  // The digest of the content of the file `filename` (a path in its native
  // text form). A file that cannot be opened or read contributes only the
  // bytes read before the failure: a missing file gives the digest of empty
  // input, so a caller cannot tell it from an empty file.
  static std::string from_file(const std::string& filename);

 private:
  static constexpr std::size_t kBlockBytes = 64;

  // Compresses the block in pending_, which must be full.
  void compressPending();

  std::uint32_t state_[5];
  // Input not yet compressed; fewer than kBlockBytes between calls.
  unsigned char pending_[kBlockBytes] = {};
  std::size_t pendingBytes_;
  // Bytes fed since the last reset.
  std::uint64_t totalBytes_;
};

// The digest of `s`, as SHA1::from_string.
std::string sha1(const std::string& s);

}  // namespace ferrow

#endif  // BRENIK_FERROW_SHA1_H_
