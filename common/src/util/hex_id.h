// Random hexadecimal identifiers.
//
// Every draw opens the system random source anew and keeps no state between
// calls, so the functions are safe on any thread. Each byte costs a fresh
// Mersenne Twister seeding: these are for identifiers, not bulk randomness.

#ifndef BRENIK_UTIL_HEX_ID_H_
#define BRENIK_UTIL_HEX_ID_H_

#include <cstdint>
#include <string>

namespace util {

// One value from 0 to 255. Throws what std::random_device throws when
// "/dev/urandom" cannot be used.
uint8_t randomByte();

// 2n lower-case hexadecimal digits: n random bytes, each as two digits.
// n = 0 gives the empty text.
std::string generateHex(unsigned int n);

// generateHex(16): 32 lower-case hexadecimal digits.
// Not called by either program; kept for naming a report or a file uniquely.
std::string createHexId();

}  // namespace util

#endif  // BRENIK_UTIL_HEX_ID_H_
