#include "ferrow/SHA1.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "ferrow/SHA1Blocks.h"

namespace ferrow {
namespace {

// Streams and files are read in pieces this large: few enough read calls for
// a large file, small enough to stay in the CPU's caches while hashed.
constexpr std::size_t kReadBytes = 64 * 1024;

// The padded message ends with its length in bits, big-endian, in the last
// eight bytes of the last block.
constexpr std::size_t kLengthOffset = 56;

void storeBigEndian64(std::uint64_t value, unsigned char* out) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<unsigned char>(value & 0xff);
    value >>= 8;
  }
}

std::string toHex(const std::uint32_t state[5]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(40, '0');
  for (int word = 0; word < 5; ++word) {
    for (int nibble = 0; nibble < 8; ++nibble) {
      text[word * 8 + nibble] = kDigits[(state[word] >> (28 - 4 * nibble)) & 0xf];
    }
  }
  return text;
}

}  // namespace

SHA1::SHA1() { reset(); }

void SHA1::reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  state_[4] = 0xc3d2e1f0;
  pendingBytes_ = 0;
  totalBytes_ = 0;
}

void SHA1::update(const std::string& s) { update(s.data(), s.size()); }

void SHA1::update(std::istream& is) {
  std::unique_ptr<char[]> buffer(new char[kReadBytes]);
  while (is.read(buffer.get(), kReadBytes)) update(buffer.get(), kReadBytes);
  // The short read that ended the loop may still have delivered bytes.
  update(buffer.get(), static_cast<std::size_t>(is.gcount()));
  // A read error leaves only badbit; the input has ended either way.
  if (!is.fail()) is.setstate(std::ios::failbit);
}

void SHA1::update(const void* data, std::size_t n) {
  if (data == nullptr || n == 0) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  totalBytes_ += n;

  if (pendingBytes_ > 0) {
    const std::size_t take = std::min(n, kBlockBytes - pendingBytes_);
    std::memcpy(pending_ + pendingBytes_, bytes, take);
    pendingBytes_ += take;
    bytes += take;
    n -= take;
    if (pendingBytes_ < kBlockBytes) return;
    compressPending();
  }

  // Whole blocks straight from the caller's bytes, without a copy.
  const std::size_t blocks = n / kBlockBytes;
  if (blocks > 0) {
    sha1_blocks::active()(state_, bytes, blocks);
    bytes += blocks * kBlockBytes;
    n -= blocks * kBlockBytes;
  }

  std::memcpy(pending_, bytes, n);
  pendingBytes_ = n;
}

std::string SHA1::final() {
  const std::uint64_t totalBits = totalBytes_ * 8;
  pending_[pendingBytes_++] = 0x80;
  if (pendingBytes_ > kLengthOffset) {
    std::memset(pending_ + pendingBytes_, 0, kBlockBytes - pendingBytes_);
    compressPending();
  }
  std::memset(pending_ + pendingBytes_, 0, kLengthOffset - pendingBytes_);
  storeBigEndian64(totalBits, pending_ + kLengthOffset);
  compressPending();

  std::string digest = toHex(state_);
  reset();
  return digest;
}

void SHA1::compressPending() {
  sha1_blocks::active()(state_, pending_, 1);
  pendingBytes_ = 0;
}

std::string SHA1::from_stream(std::istream& stream) {
  SHA1 digest;
  digest.update(stream);
  return digest.final();
}

std::string SHA1::from_string(const std::string& s) {
  SHA1 digest;
  digest.update(s);
  return digest.final();
}

std::string SHA1::from_file(const std::string& filename) {
  std::ifstream file(filename, std::ios::in | std::ios::binary);
  return from_stream(file);
}

std::string sha1(const std::string& s) { return SHA1::from_string(s); }

}  // namespace ferrow
