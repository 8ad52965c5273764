// What tests and benchmarks of the digest reach beyond its interface: the
// choice of block variant. Only they include this header.

#ifndef BRENIK_FERROW_SHA1BLOCKSTESTING_H_
#define BRENIK_FERROW_SHA1BLOCKSTESTING_H_

#include "ferrow/SHA1Blocks.h"

namespace ferrow {
namespace sha1_blocks {

// Makes every SHA1 object use `f` from now on, so that the same cases can
// run through each variant. Not for use while another thread hashes.
void setActive(BlockFunction f);

}  // namespace sha1_blocks
}  // namespace ferrow

#endif  // BRENIK_FERROW_SHA1BLOCKSTESTING_H_
