#include "ferrow/LZMADecoder.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include <sys/mman.h>

// The SDK's Types.h defines the macros True, False and Bool; this is the one
// file that includes it.
#include <LzmaDec.h>

namespace ferrow {
namespace {

// The SDK release in use has no default allocator of its own. Blocks from
// kMappedBlockSize up (the dictionaries of all but small streams) are mapped
// from the system and unmapped when the stream ends. Through malloc, the
// first large block freed raises malloc's own mapping threshold, after which
// the dictionaries of decoders running side by side come from their threads'
// arenas, which keep the memory: an update's peak grew by about 20 MiB so.
constexpr std::size_t kMappedBlockSize = 256 * 1024;

// Ahead of every block; its size keeps the alignment malloc gives.
struct BlockHeader {
  std::size_t mappedSize;  // 0 for a block from malloc
  std::size_t unused;
};

void* allocate(void*, size_t size) {
  const std::size_t total = size + sizeof(BlockHeader);
  void* block = nullptr;
  std::size_t mappedSize = 0;
  if (size < kMappedBlockSize) {
    block = std::malloc(total);
  } else {
    block = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) block = nullptr;
    mappedSize = total;
  }
  if (block == nullptr) return nullptr;
  auto* header = static_cast<BlockHeader*>(block);
  header->mappedSize = mappedSize;
  return header + 1;
}

void release(void*, void* address) {
  if (address == nullptr) return;
  BlockHeader* header = static_cast<BlockHeader*>(address) - 1;
  if (header->mappedSize == 0) {
    std::free(header);
  } else {
    ::munmap(header, header->mappedSize);
  }
}

ISzAlloc blockAllocator = {allocate, release};

constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

std::uint32_t readLittleEndian32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
         std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
}

std::uint64_t readLittleEndian64(const unsigned char* bytes) {
  return std::uint64_t{readLittleEndian32(bytes)} |
         std::uint64_t{readLittleEndian32(bytes + 4)} << 32;
}

void writeLittleEndian32(std::uint32_t value, unsigned char* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

void report(const std::string& line) { std::cerr << line << std::flush; }

}  // namespace

struct LZMADecoder::State {
  State() { LzmaDec_Construct(&decoder); }
  CLzmaDec decoder;
};

LZMADecoder::LZMADecoder(Sink sink)
    : sink_(std::move(sink)), state_(std::make_unique<State>()) {}

LZMADecoder::~LZMADecoder() {
  if (allocated_) LzmaDec_Free(&state_->decoder, &blockAllocator);
}

bool LZMADecoder::write(std::string_view data) {
  return write(data.data(), data.size());
}

bool LZMADecoder::write(const char* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  if (consumed_ < kHeaderSize) {
    const std::size_t taken =
        std::min<std::size_t>(kHeaderSize - consumed_, size);
    std::copy(bytes, bytes + taken, header_ + consumed_);
    consumed_ += taken;
    bytes += taken;
    size -= taken;
    if (consumed_ < kHeaderSize) return true;
    if (!startStream()) return false;
  }
  if (size == 0) return true;
  return decode(bytes, size);
}

bool LZMADecoder::startStream() {
  unsigned char properties[LZMA_PROPS_SIZE];
  std::copy(header_, header_ + LZMA_PROPS_SIZE, properties);
  CLzmaProps decoded;
  if (LzmaProps_Decode(&decoded, properties, LZMA_PROPS_SIZE) == SZ_OK &&
      decoded.dicSize > kMaxDictionarySize) {
    return failWith("LZMA dictionary of " + std::to_string(decoded.dicSize) +
                    " bytes is larger than the limit of " +
                    std::to_string(kMaxDictionarySize) + " bytes\n");
  }
  remaining_ = readLittleEndian64(header_ + LZMA_PROPS_SIZE);
  size_known_ = remaining_ != kUnknownSize;
  // No match can reach further back than the start of the output, so a
  // stream of known size never needs more dictionary than its size.
  if (size_known_ && remaining_ < readLittleEndian32(properties + 1)) {
    writeLittleEndian32(static_cast<std::uint32_t>(remaining_), properties + 1);
  }
  const SRes result = LzmaDec_Allocate(&state_->decoder, properties,
                                       LZMA_PROPS_SIZE, &blockAllocator);
  if (result != SZ_OK) {
    if (result == SZ_ERROR_UNSUPPORTED) {
      report("Unsupported data - does not seem to be LZMA Alone\n");
    }
    fail();
    return false;
  }
  LzmaDec_Init(&state_->decoder);
  allocated_ = true;
  return true;
}

// Each step decodes straight into the SDK's dictionary and hands the sink a
// view of the new bytes there, so decoded data is never copied by us. A step
// ends at the chunk limit or where the circular dictionary wraps.
bool LZMADecoder::decode(const unsigned char* data, std::size_t size) {
  CLzmaDec& decoder = state_->decoder;
  std::size_t done = 0;
  for (;;) {
    if (decoder.dicPos == decoder.dicBufSize) decoder.dicPos = 0;
    const std::size_t start = decoder.dicPos;
    std::size_t room = std::min(kMaxChunk, decoder.dicBufSize - start);
    ELzmaFinishMode mode = LZMA_FINISH_ANY;
    // Once the rest of a known size fits into this step, the SDK must also
    // read the end marker that follows it.
    if (size_known_ && remaining_ <= room) {
      room = static_cast<std::size_t>(remaining_);
      mode = LZMA_FINISH_END;
    }
    SizeT in = size - done;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result = LzmaDec_DecodeToDic(&decoder, start + room, data + done,
                                            &in, mode, &status);
    last_status_ = status;
    if (result != SZ_OK) {
      return failWith("LZMA error from LzmaDec_DecodeToBuf: " +
                      std::to_string(result) + "\n");
    }
    const std::size_t out = decoder.dicPos - start;
    consumed_ += in;
    if (size_known_) remaining_ -= out;
    const auto* chunk = reinterpret_cast<const char*>(decoder.dic + start);
    if (!sink_ || !sink_(std::string_view(chunk, out))) {
      return failWith("LZMA node failed to pass extracted data further. Size: " +
                      std::to_string(out) + "\n");
    }
    if (size_known_ && remaining_ == 0) return true;
    if (in == 0 && out == 0) {
      if (!size_known_ && last_status_ == LZMA_STATUS_FINISHED_WITH_MARK) {
        return failWith("Something even worse happened with LZMA: 0\n");
      }
      return failWith("Something bad happened with LZMA: " +
                      std::to_string(last_status_) + "\n");
    }
    done += in;
    if (done == size) return true;
  }
}

bool LZMADecoder::finish() const {
  if (!allocated_) return false;
  if (size_known_ && remaining_ != 0) return false;
  if (last_status_ == LZMA_STATUS_FINISHED_WITH_MARK) return true;
  report("LZMA finishing with bad status: " + std::to_string(last_status_) +
         "\n");
  return false;
}

void LZMADecoder::reset() {
  consumed_ = 0;
  remaining_ = 0;
  size_known_ = false;
  if (allocated_) LzmaDec_Free(&state_->decoder, &blockAllocator);
  allocated_ = false;
  last_status_ = LZMA_STATUS_NOT_SPECIFIED;
}

void LZMADecoder::fail() {
  report("UnLZMA failed: resetting state.\n");
  reset();
}

bool LZMADecoder::failWith(const std::string& reason) {
  report(reason);
  fail();
  return false;
}

std::size_t LZMADecoder::dictionaryBytes() const {
  return allocated_ ? state_->decoder.dicBufSize : 0;
}

}  // namespace ferrow
