/*
 * Builds identifiers from random bytes, two digits per byte with the high four bits first: the
 * byte 0x3A becomes "3a".
 */
#include "util/hex_id.h"

#include <random>

namespace util {

uint8_t randomByte() {
  std::random_device device("/dev/urandom");
  // One value from the device seeds the generator, which then serves a single draw.
  std::mt19937 generator(device());
  std::uniform_int_distribution<int> distribution(0, 255);
  return static_cast<uint8_t>(distribution(generator));
}

std::string generateHex(unsigned int n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * static_cast<std::size_t>(n));
  for (unsigned int i = 0; i < n; ++i) {
    const uint8_t byte = randomByte();
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

std::string createHexId() { return generateHex(16); }

}  // namespace util
