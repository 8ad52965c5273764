// Letter-case conversion and case-insensitive comparison of byte strings.
//
// Strings are byte strings: every function works byte by byte and treats a
// multi-byte UTF-8 character as separate bytes. The function objects are
// empty and stateless, so they serve as the equality, ordering and hash
// parameters of standard containers keyed by strings.

#ifndef BRENIK_UTIL_CASE_INSENSITIVE_H_
#define BRENIK_UTIL_CASE_INSENSITIVE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

// `s` with every byte mapped by the std::ctype<char> facet of the
// "en_US.UTF8" locale; where that locale is not installed, of the user's
// environment locale; where that cannot be made either, of the classic
// locale. Never throws for a missing locale.
std::string toLower(std::string_view s);
// Not called by either program; kept as toLower's pair.
std::string toUpper(std::string_view s);

// True when `a` and `b` have the same length and, byte by byte, the same
// upper-case form in the process's current C locale. Two empty texts are
// equal.
bool compareNoCase(std::string_view a, std::string_view b);

// Equality with the same test as compareNoCase.
struct CaseInsensitiveCompare {
  bool operator()(std::string_view a, std::string_view b) const;
};

// Lexicographic order on the lower-case forms of the bytes, each byte taken
// as a signed char: bytes from 0x80 up order before every ASCII byte. A
// proper prefix orders first; texts equal but for case are not less either
// way.
struct CaseInsensitiveLess {
  bool operator()(std::string_view a, std::string_view b) const;
};

// The standard string hash of toLower(s), so texts that compare equal under
// CaseInsensitiveCompare in ASCII hash alike.
struct CaseInsensitiveHash {
  std::size_t operator()(std::string_view s) const;
};

}  // namespace util

#endif  // BRENIK_UTIL_CASE_INSENSITIVE_H_
