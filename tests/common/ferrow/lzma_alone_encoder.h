// Makes LZMA-alone streams for the decoder tests with the LZMA SDK's encoder,
// including the forms other tools do not write: a header that gives the size,
// with or without the end marker.

#ifndef BRENIK_TESTS_COMMON_FERROW_LZMA_ALONE_ENCODER_H_
#define BRENIK_TESTS_COMMON_FERROW_LZMA_ALONE_ENCODER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace ferrow {
namespace test {

struct LzmaAloneOptions {
  // Writes the size into the header; otherwise all ones ("unknown").
  bool size_in_header = true;
  bool end_marker = true;
  std::uint32_t dictionary_size = 1u << 16;
};

// The whole stream: header, then the compressed data. Throws
// std::runtime_error when the encoder fails.
std::string encodeLzmaAlone(std::string_view data,
                            const LzmaAloneOptions& options = {});

}  // namespace test
}  // namespace ferrow

#endif  // BRENIK_TESTS_COMMON_FERROW_LZMA_ALONE_ENCODER_H_
