// The compression function on the x86-64 SHA extensions. Only this file's
// functions carry the instruction-set target, so the rest of the build runs
// on any x86-64 CPU; SHA1Blocks.cpp calls in here only after CPUID said yes.

#include "ferrow/SHA1Blocks.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ferrow {
namespace sha1_blocks {

#if defined(__x86_64__)

#define BRENIK_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

namespace {

// Four message words from 16 bytes, in the instructions' lane order.
BRENIK_SHA_TARGET inline __m128i loadWords(const unsigned char* p,
                                           __m128i byteOrder) {
  return _mm_shuffle_epi8(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), byteOrder);
}

// The next four schedule words from the previous sixteen (w0 oldest).
BRENIK_SHA_TARGET inline __m128i nextWords(__m128i w0, __m128i w1, __m128i w2,
                                           __m128i w3) {
  return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w0, w1), w2), w3);
}

// Four rounds of group kGroup with the words w. `previous` holds the
// A..D words from before the last four rounds: the instructions derive
// this step's E from them.
template <int kGroup>
BRENIK_SHA_TARGET inline void fourRounds(__m128i& abcd, __m128i& previous,
                                         __m128i w) {
  const __m128i e = _mm_sha1nexte_epu32(previous, w);
  previous = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e, kGroup);
}

BRENIK_SHA_TARGET void compress(std::uint32_t state[5],
                                const unsigned char* data, std::size_t count) {
  // Reverses all sixteen bytes: the words come out big-endian and in the
  // lane order the instructions expect (first word in the top lane).
  const __m128i byteOrder =
      _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

  for (; count > 0; --count, data += 64) {
    const __m128i savedAbcd = abcd;
    const __m128i savedE = e0;
    __m128i w0 = loadWords(data, byteOrder);
    __m128i w1 = loadWords(data + 16, byteOrder);
    __m128i w2 = loadWords(data + 32, byteOrder);
    __m128i w3 = loadWords(data + 48, byteOrder);

    __m128i previous = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, w0), 0);
    fourRounds<0>(abcd, previous, w1);
    fourRounds<0>(abcd, previous, w2);
    fourRounds<0>(abcd, previous, w3);
    w0 = nextWords(w0, w1, w2, w3);
    fourRounds<0>(abcd, previous, w0);

    w1 = nextWords(w1, w2, w3, w0);
    fourRounds<1>(abcd, previous, w1);
    w2 = nextWords(w2, w3, w0, w1);
    fourRounds<1>(abcd, previous, w2);
    w3 = nextWords(w3, w0, w1, w2);
    fourRounds<1>(abcd, previous, w3);
    w0 = nextWords(w0, w1, w2, w3);
    fourRounds<1>(abcd, previous, w0);
    w1 = nextWords(w1, w2, w3, w0);
    fourRounds<1>(abcd, previous, w1);

    w2 = nextWords(w2, w3, w0, w1);
    fourRounds<2>(abcd, previous, w2);
    w3 = nextWords(w3, w0, w1, w2);
    fourRounds<2>(abcd, previous, w3);
    w0 = nextWords(w0, w1, w2, w3);
    fourRounds<2>(abcd, previous, w0);
    w1 = nextWords(w1, w2, w3, w0);
    fourRounds<2>(abcd, previous, w1);
    w2 = nextWords(w2, w3, w0, w1);
    fourRounds<2>(abcd, previous, w2);

    w3 = nextWords(w3, w0, w1, w2);
    fourRounds<3>(abcd, previous, w3);
    w0 = nextWords(w0, w1, w2, w3);
    fourRounds<3>(abcd, previous, w0);
    w1 = nextWords(w1, w2, w3, w0);
    fourRounds<3>(abcd, previous, w1);
    w2 = nextWords(w2, w3, w0, w1);
    fourRounds<3>(abcd, previous, w2);
    w3 = nextWords(w3, w0, w1, w2);
    fourRounds<3>(abcd, previous, w3);

    e0 = _mm_sha1nexte_epu32(previous, savedE);
    abcd = _mm_add_epi32(abcd, savedAbcd);
  }

  _mm_storeu_si128(reinterpret_cast<__m128i*>(state),
                   _mm_shuffle_epi32(abcd, 0x1b));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

}  // namespace

const BlockFunction shaExtensions = compress;

#else

const BlockFunction shaExtensions = nullptr;

#endif

}  // namespace sha1_blocks
}  // namespace ferrow
