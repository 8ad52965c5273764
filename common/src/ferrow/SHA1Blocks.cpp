/*
 * Folds 64-byte blocks into the five SHA-1 chaining words in plain C++, and picks the block
 * function the process uses. The choice is made on first use from what the build and the CPU
 * offer, then kept in one atomic slot that active() reads and setActive() replaces.
 */
#include "ferrow/SHA1Blocks.h"
#include "ferrow/SHA1BlocksTesting.h"

#include <atomic>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace ferrow {
namespace sha1_blocks {
namespace {

inline std::uint32_t rotl(std::uint32_t x, int n) {
  // n must be 1 to 31: at 0 the right shift would be by 32, which is undefined.
  return (x << n) | (x >> (32 - n));
}

inline std::uint32_t loadBigEndian(const unsigned char* p) {
  // Each byte is widened first, since a byte of 0x80 or more shifted by 24 would overflow int.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
         (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// The round functions and constants of the four groups of twenty rounds.
struct Choose {
  static constexpr std::uint32_t kConstant = 0x5a827999;
  static std::uint32_t f(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    // Takes the bit of c where b is 1 and of d where b is 0.
    return d ^ (b & (c ^ d));
  }
};
struct Parity {
  static constexpr std::uint32_t kConstant = 0x6ed9eba1;
  static std::uint32_t f(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return b ^ c ^ d;
  }
};
struct Majority {
  static constexpr std::uint32_t kConstant = 0x8f1bbcdc;
  static std::uint32_t f(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return (b & c) | (d & (b | c));
  }
};
struct Parity2 : Parity {
  // Hides the inherited constant; f stays that of Parity.
  static constexpr std::uint32_t kConstant = 0xca62c1d6;
};

struct Words {
  std::uint32_t a, b, c, d, e;
};

// Rounds first..first+19; the message schedule lives in a ring of sixteen
// words, extended in place from round 16 on.
template <typename Group>
inline void twentyRounds(Words& v, std::uint32_t w[16], int first) {
#pragma GCC unroll 20
  for (int t = first; t < first + 20; ++t) {
    std::uint32_t& slot = w[t & 15];
    if (t >= 16) {
      // Modulo 16, t + 13, t + 8 and t + 2 are t - 3, t - 8 and t - 14, and slot still holds word
      // t - 16. Round 16 thus mixes words 13, 8, 2 and 0 and overwrites word 0.
      slot = rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ slot,
                  1);
    }
    // Computed before the shift below, which overwrites the values it reads.
    const std::uint32_t next =
        rotl(v.a, 5) + Group::f(v.b, v.c, v.d) + v.e + Group::kConstant + slot;
    v.e = v.d;
    v.d = v.c;
    v.c = rotl(v.b, 30);
    v.b = v.a;
    v.a = next;
  }
}

BlockFunction fastest() {
  if (shaExtensions != nullptr && hasShaExtensions()) return shaExtensions;
  return portable;
}

std::atomic<BlockFunction>& activeSlot() {
  // A function-local static is initialised once, even when threads race to the first call.
  static std::atomic<BlockFunction> slot{fastest()};
  return slot;
}

}  // namespace

void portable(std::uint32_t state[5], const unsigned char* data,
              std::size_t count) {
  for (; count > 0; --count, data += 64) {
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(data + 4 * i);
    Words v{state[0], state[1], state[2], state[3], state[4]};
    twentyRounds<Choose>(v, w, 0);
    // The groups must run in this order, as each continues the ring the previous one left in w.
    twentyRounds<Parity>(v, w, 20);
    twentyRounds<Majority>(v, w, 40);
    twentyRounds<Parity2>(v, w, 60);
    state[0] += v.a;
    state[1] += v.b;
    state[2] += v.c;
    state[3] += v.d;
    state[4] += v.e;
  }
}

bool hasShaExtensions() {
#if defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & bit_SSSE3) != 0;
  const bool sse41 = (ecx & bit_SSE4_1) != 0;
  // This call overwrites ecx, so the leaf 1 bits are taken before it.
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const bool sha = (ebx & bit_SHA) != 0;
  return ssse3 && sse41 && sha;
#else
  return false;
#endif
}

BlockFunction active() {
  // Relaxed order is enough, as no other data is published through the pointer.
  return activeSlot().load(std::memory_order_relaxed);
}

void setActive(BlockFunction f) {
  activeSlot().store(f, std::memory_order_relaxed);
}

}  // namespace sha1_blocks
}  // namespace ferrow
