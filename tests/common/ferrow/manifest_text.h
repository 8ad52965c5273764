// Writing release-manifest texts in tests without spelling out 40-digit
// SHA-1 texts.

#ifndef BRENIK_TESTS_COMMON_FERROW_MANIFEST_TEXT_H_
#define BRENIK_TESTS_COMMON_FERROW_MANIFEST_TEXT_H_

#include <string>

namespace ferrow {
namespace testing {

// Valid SHA-1 texts: 40 times the same lower-case hexadecimal digit.
inline const std::string SHA_A(40, 'a');
inline const std::string SHA_B(40, 'b');
inline const std::string SHA_C(40, 'c');

// `text` with every "$A", "$B" and "$C" replaced by SHA_A, SHA_B and SHA_C,
// and "'" replaced by '"', so that JSON can be written without escapes.
inline std::string manifestText(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size()) {
      const char which = text[i + 1];
      if (which == 'A' || which == 'B' || which == 'C') {
        out += std::string(40, static_cast<char>('a' + (which - 'A')));
        ++i;
        continue;
      }
    }
    out += text[i] == '\'' ? '"' : text[i];
  }
  return out;
}

// A release manifest whose "files" object has the members `members`.
inline std::string releaseText(const std::string& members) {
  return manifestText("{'files': {" + members + "}}");
}

}  // namespace testing
}  // namespace ferrow

#endif  // BRENIK_TESTS_COMMON_FERROW_MANIFEST_TEXT_H_
