// Small operations on byte strings: prefix test, trimming, and splitting a
// command-like line at blanks while keeping quoted parts together.

#ifndef BRENIK_UTIL_STRING_UTILS_H_
#define BRENIK_UTIL_STRING_UTILS_H_

#include <string>
#include <string_view>
#include <vector>

namespace util {

// True when the first bytes of `s` equal `prefix` byte for byte
// (case-sensitive). An empty prefix is a prefix of every text.
bool startsWith(std::string_view s, std::string_view prefix);

// `s` without leading and trailing white space. White space is the six ASCII
// bytes blank, \t, \n, \v, \f and \r; no byte from 0x80 up counts. White
// space inside the text stays.
// Not called by either program; kept with the other string operations.
std::string trim(std::string_view s);

// Splits `s` at every blank (0x20) outside double quotes. Every blank ends a
// token, so adjacent blanks give empty tokens, and the text after the last
// blank is always a token: the empty text gives one empty token. Quote
// characters stay in their token. Only the blank separates; there is no
// escape character, and an unmatched quote keeps the rest of the text in one
// token.
// Not called by either program; kept for splitting a command line.
std::vector<std::string> splitQuotedStrings(std::string_view s);

}  // namespace util

#endif  // BRENIK_UTIL_STRING_UTILS_H_
