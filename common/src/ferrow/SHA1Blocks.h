// The SHA-1 compression function over whole 64-byte blocks, in the variants
// the CPU allows. Internal to the digest: callers use SHA1.

#ifndef BRENIK_FERROW_SHA1BLOCKS_H_
#define BRENIK_FERROW_SHA1BLOCKS_H_

#include <cstddef>
#include <cstdint>

namespace ferrow {
namespace sha1_blocks {

// Compresses `count` consecutive 64-byte blocks at `data` (no alignment
// needed) into the five chaining words `state`.
using BlockFunction = void (*)(std::uint32_t state[5],
                               const unsigned char* data, std::size_t count);

// Plain C++, for every CPU.
void portable(std::uint32_t state[5], const unsigned char* data,
              std::size_t count);

// The x86-64 SHA extensions; null where the build has no such variant.
// Calling it on a CPU without them raises an illegal-instruction fault, so
// it is called only after hasShaExtensions() said yes.
extern const BlockFunction shaExtensions;
// The CPU (per CPUID) runs the instructions shaExtensions uses.
bool hasShaExtensions();

// The variant every SHA1 object uses: the fastest one the CPU runs, chosen
// once per process.
BlockFunction active();

}  // namespace sha1_blocks
}  // namespace ferrow

#endif  // BRENIK_FERROW_SHA1BLOCKS_H_
