/*
 * Helpers that return their results as new strings, so nothing returned refers to the caller's
 * buffer.
 */
#include "util/string_utils.h"

#include <utility>

namespace util {
namespace {

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

std::string trim(std::string_view s) {
  std::size_t first = 0;
  while (first < s.size() && isWhiteSpace(s[first])) ++first;
  // One past the last kept byte; it stops at `first`, so a text of white space alone gives length
  // zero.
  std::size_t last = s.size();
  while (last > first && isWhiteSpace(s[last - 1])) --last;
  return std::string(s.substr(first, last - first));
}

std::vector<std::string> splitQuotedStrings(std::string_view s) {
  std::vector<std::string> tokens;
  std::string token;
  bool quoted = false;
  for (char c : s) {
    if (!quoted && c == ' ') {
      tokens.push_back(std::move(token));
      // A moved-from string has an unspecified value, so it is emptied before the next token grows
      // in it.
      token.clear();
      continue;
    }
    if (c == '"') quoted = !quoted;
    token.push_back(c);
  }
  tokens.push_back(std::move(token));
  return tokens;
}

}  // namespace util
