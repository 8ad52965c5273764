// Conversion between narrow (UTF-8) and wide text.
//
// Wide text holds UTF-16 code units, one per wide character, whatever the
// width of wchar_t: characters above U+FFFF are surrogate pairs.

#ifndef BRENIK_UTIL_TEXT_CONVERSION_H_
#define BRENIK_UTIL_TEXT_CONVERSION_H_

#include <string>

namespace brenik {
namespace platform {

// Reads each wide character's low 16 bits as a UTF-16 code unit, joins a lead
// surrogate with the unit after it (unvalidated), and writes every code point
// as UTF-8. A lead surrogate that ends the text becomes U+FFFD.
// Not called by either program, whose text is UTF-8 throughout; kept for
// wide text from a system that uses it.
std::string narrow(const std::wstring& w);

// Reads `s` as UTF-8 (continuation bytes unvalidated) and writes UTF-16 code
// units. A byte that cannot start a sequence (0x80 to 0xBF, 0xF8 to 0xFF) is
// passed on as one wide character of the same value. A sequence cut off by
// the end of the text becomes one U+FFFD. For valid UTF-8,
// narrow(widen(s)) == s.
// Not called by either program, as narrow.
std::wstring widen(const std::string& s);

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_UTIL_TEXT_CONVERSION_H_
