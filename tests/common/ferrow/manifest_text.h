// Writing release-manifest texts in tests without spelling out 40-digit
// SHA-1 texts.

#ifndef BRENIK_TESTS_COMMON_FERROW_MANIFEST_TEXT_H_
#define BRENIK_TESTS_COMMON_FERROW_MANIFEST_TEXT_H_

#include <cstddef>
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

// `component` `count` times, joined by "/".
inline std::string repeated(const std::string& component, std::size_t count) {
  std::string text = component;
  for (std::size_t i = 1; i < count; ++i) text += "/" + component;
  return text;
}

// Members of links `prefix`0 ... `prefix`(count - 1), the target of each
// made from `shape` with every "@" replaced by the name of the next one
// (`prefix`count for the last, which is no link). `backwards` numbers them
// the other way round, so that the end of the chain comes first in the
// manifest's order.
inline std::string linkChain(const std::string& prefix, int count, const std::string& shape,
                             bool backwards = false) {
  const auto name = [&](int place) {
    return prefix + std::to_string(backwards ? count - place : place);
  };
  std::string members;
  for (int place = 0; place < count; ++place) {
    std::string target;
    for (const char c : shape) target += c == '@' ? name(place + 1) : std::string(1, c);
    if (!members.empty()) members += ", ";
    members += "'" + name(place) + "': {'type': 'Link', 'target': '" + target + "'}";
  }
  return members;
}

// Members of `count` Directory keys of 3,999 bytes and 250 components, the
// first "k" and 14 digits, each of the others 15 times "c": no two share a
// folder.
inline std::string deepKeys(int count) {
  const std::string below = repeated(std::string(15, 'c'), 249);
  std::string members;
  for (int key = 0; key < count; ++key) {
    std::string number = std::to_string(key);
    number.insert(0, 14 - number.size(), '0');
    if (!members.empty()) members += ", ";
    members += "'k" + number + "/" + below + "': {'type': 'Directory'}";
  }
  return members;
}

}  // namespace testing
}  // namespace ferrow

#endif  // BRENIK_TESTS_COMMON_FERROW_MANIFEST_TEXT_H_
