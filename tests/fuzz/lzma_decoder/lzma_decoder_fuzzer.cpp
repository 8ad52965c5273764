// Feeds arbitrary bytes to the LZMA-alone decoder in pieces split at
// arbitrary points, with the header's size left as it is, forced to
// "unknown" or forced to a known value, and checks what the decoder promises
// about chunk sizes, the known size, its memory and its state after a
// failure. Any crash, sanitizer report or broken check is a finding.
//
// Input: a 5-byte control prefix, then the stream.
//   byte 0      size mode: 0 as in the stream, 1 unknown, 2 the value below
//   bytes 1-2   seed of the split points
//   bytes 3-4   the known size for mode 2, little-endian

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "ferrow/LZMADecoder.h"

namespace {

using ferrow::LZMADecoder;

constexpr std::size_t kControlSize = 5;
constexpr std::size_t kHeaderSize = 13;
constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
constexpr std::size_t kSdkMinimumDictionary = 4096;

// Swallows the decoder's diagnostics, which would flood the fuzzer's output;
// sanitizer reports still reach the standard error descriptor.
class DiscardingBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

std::uint64_t sizeIn(const std::string& stream) {
  if (stream.size() < kHeaderSize) return kUnknownSize;
  std::uint64_t size = 0;
  for (int i = 7; i >= 0; --i) {
    size = size << 8 | static_cast<unsigned char>(stream[5 + i]);
  }
  return size;
}

void setSize(std::string& stream, std::uint64_t size) {
  if (stream.size() < kHeaderSize) return;
  for (int i = 0; i < 8; ++i) stream[5 + i] = static_cast<char>(size >> (8 * i));
}

std::uint32_t dictionaryIn(const std::string& stream) {
  std::uint32_t size = 0;
  for (int i = 3; i >= 0; --i) {
    size = size << 8 | static_cast<unsigned char>(stream[1 + i]);
  }
  return size;
}

class SplitPoints {
 public:
  explicit SplitPoints(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  // Mostly pieces up to a few kilobytes, sometimes tiny or empty ones.
  std::size_t nextPiece() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return (state_ & 3) == 0 ? (state_ >> 8) % 16 : (state_ >> 8) % 8192;
  }

 private:
  std::uint32_t state_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static DiscardingBuffer discard;
  std::cerr.rdbuf(&discard);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kControlSize) return 0;
  std::string stream(reinterpret_cast<const char*>(data) + kControlSize,
                     size - kControlSize);
  switch (data[0] % 3) {
    case 1: setSize(stream, kUnknownSize); break;
    case 2: setSize(stream, data[3] | std::uint64_t{data[4]} << 8); break;
    default: break;
  }
  const std::uint64_t knownSize = sizeIn(stream);
  SplitPoints split(data[1] | std::uint32_t{data[2]} << 8);

  std::uint64_t produced = 0;
  LZMADecoder decoder([&](std::string_view chunk) {
    if (chunk.size() > LZMADecoder::kMaxChunk) fail("chunk above the limit");
    produced += chunk.size();
    return true;
  });
  bool failed = false;
  for (std::size_t at = 0; at < stream.size() && !failed;) {
    const std::size_t piece = std::min(split.nextPiece(), stream.size() - at);
    failed = !decoder.write(stream.data() + at, piece);
    at += piece;
    const std::size_t dictionary = decoder.dictionaryBytes();
    if (failed && dictionary != 0) fail("memory kept after a failure");
    if (dictionary > LZMADecoder::kMaxDictionarySize) fail("dictionary above the limit");
    if (knownSize != kUnknownSize && dictionary > kSdkMinimumDictionary &&
        dictionary > std::min<std::uint64_t>(knownSize, dictionaryIn(stream))) {
      fail("dictionary larger than the stream needs");
    }
  }
  if (knownSize != kUnknownSize && produced > knownSize) fail("output beyond the known size");
  if (!failed && decoder.finish() && knownSize != kUnknownSize &&
      produced != knownSize) {
    fail("finished short of the known size");
  }
  decoder.reset();
  if (decoder.dictionaryBytes() != 0 || decoder.finish()) fail("state kept after reset");
  return 0;
}
