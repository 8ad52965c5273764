// Incremental decoder of LZMA-alone streams, the form in which release files
// may be published compressed.

#ifndef BRENIK_FERROW_LZMADECODER_H_
#define BRENIK_FERROW_LZMADECODER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ferrow {

// Decodes one LZMA-alone stream (a 13-byte header: properties byte,
// little-endian 32-bit dictionary size and 64-bit uncompressed size, all ones
// for "unknown"; then the LZMA data) fed in pieces of any size, and hands the
// decoded bytes to a sink. A stream is accepted only when it ends with the
// LZMA end marker, whether or not its header gives the size.
//
// Every failure is reported on standard error, ending with the line
// "UnLZMA failed: resetting state.", and returns the decoder to waiting for a
// new header, so the same object can start the stream over. One object can
// decode several streams one after another, with reset() between them.
//
// Memory: the SDK's probability tables and the dictionary, allocated once per
// stream when the header is complete and freed by reset(), a failure or the
// destructor. The dictionary is at most kMaxDictionarySize bytes, and no
// larger than the uncompressed size when the header gives one. write()
// allocates nothing else.
//
// Not thread-safe: one thread at a time. Neither copied nor moved.
class LZMADecoder {
 public:
  // Receives each decoded chunk; returns false to refuse it, which fails the
  // stream. The view points into the decoder's dictionary and is valid only
  // during the call.
  using Sink = std::function<bool(std::string_view)>;

  // Decoded chunks handed to the sink are at most this long.
  static constexpr std::size_t kMaxChunk = 65536;
  // Streams whose header asks for a larger dictionary are refused.
  static constexpr std::uint32_t kMaxDictionarySize = 256u << 20;

  explicit LZMADecoder(Sink sink);
  ~LZMADecoder();
  LZMADecoder(const LZMADecoder&) = delete;
  LZMADecoder& operator=(const LZMADecoder&) = delete;

  // Feeds the next piece of the stream. True while the stream is fine so far
  // (including while only header bytes have arrived); false after a failure,
  // which has been reported and has reset the decoder. With a known size,
  // bytes after the last decoded byte and the end marker are ignored. The
  // sink is called once per decoding step, with an empty view when a step
  // consumed input without producing output.
  bool write(std::string_view data);
  bool write(const char* data, std::size_t size);

  // True only if the stream is complete: the end marker was seen and, with a
  // known size, every byte was produced. A truncated stream of unknown size
  // is reported on standard error; a decoder that holds no complete header,
  // or one still missing part of a known size, says false silently. Changes
  // no state.
  bool finish() const;

  // Forgets the current stream and frees its memory; the next write() starts
  // with a new header.
  void reset();
  // Reports "UnLZMA failed: resetting state." on standard error, then does
  // what reset() does.
  void fail();

  // Bytes of dictionary allocated for the current stream; 0 while waiting
  // for a header.
  // Not called by either program; kept to read what a stream costs.
  std::size_t dictionaryBytes() const;

 private:
  static constexpr std::size_t kHeaderSize = 13;

  // The SDK's decoder state; its headers stay inside the source file.
  struct State;

  // Sets up the SDK decoder from the complete header.
  bool startStream();
  // Runs decoding steps over `size` bytes of LZMA data.
  bool decode(const unsigned char* data, std::size_t size);
  // Reports `reason` (one line with its line end) and then fails; returns
  // false for the caller to pass on.
  bool failWith(const std::string& reason);

  Sink sink_;
  unsigned char header_[kHeaderSize] = {};
  // Header bytes collected, then also every LZMA byte the SDK consumed.
  std::uint64_t consumed_ = 0;
  // Decoded bytes still expected, when the size is known.
  std::uint64_t remaining_ = 0;
  bool size_known_ = false;
  std::unique_ptr<State> state_;
  bool allocated_ = false;
  // The SDK status of the last decoding step; 1 is "finished with the end
  // marker".
  int last_status_ = 0;
};

}  // namespace ferrow

#endif  // BRENIK_FERROW_LZMADECODER_H_
