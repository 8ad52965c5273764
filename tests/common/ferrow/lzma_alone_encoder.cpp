/*
 * Builds an LZMA-alone stream in a single buffer: LzmaEncode writes the five property bytes at the
 * front and the compressed data from byte 13, and the eight size bytes between them are filled in
 * afterwards.
 */
#include "common/ferrow/lzma_alone_encoder.h"

#include <cstdlib>
#include <stdexcept>

// Types.h, included by this header, defines True, False and Bool.
#include <LzmaEnc.h>

namespace ferrow {
namespace test {
namespace {

void* allocate(void*, size_t size) { return std::malloc(size); }
void release(void*, void* address) { std::free(address); }
ISzAlloc mallocAllocator = {allocate, release};

}  // namespace

std::string encodeLzmaAlone(std::string_view data,
                            const LzmaAloneOptions& options) {
  CLzmaEncProps properties;
  LzmaEncProps_Init(&properties);
  properties.level = 5;
  properties.dictSize = options.dictionary_size;
  // Room for incompressible input, which LZMA stores with a small overhead.
  std::string stream(13 + data.size() + data.size() / 16 + 4096, '\0');
  auto* out = reinterpret_cast<Byte*>(&stream[0]);
  SizeT propertiesSize = LZMA_PROPS_SIZE;
  // Holds the room left after the header going in and the bytes written coming out, which the
  // final resize depends on.
  SizeT compressedSize = stream.size() - 13;
  const SRes result = LzmaEncode(
      out + 13, &compressedSize, reinterpret_cast<const Byte*>(data.data()),
      data.size(), &properties, out, &propertiesSize, options.end_marker ? 1 : 0,
      nullptr, &mallocAllocator, &mallocAllocator);
  if (result != SZ_OK || propertiesSize != LZMA_PROPS_SIZE) {
    throw std::runtime_error("the LZMA encoder failed with code " +
                             std::to_string(result));
  }
  const std::uint64_t size = options.size_in_header ? data.size() : ~std::uint64_t{0};
  // Low byte first: 1000 (0x3E8) becomes E8 03 and six zeros in bytes 5 to 12.
  for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<Byte>(size >> (8 * i));
  stream.resize(13 + compressedSize);
  return stream;
}

}  // namespace test
}  // namespace ferrow
