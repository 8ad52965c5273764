#include "util/case_insensitive.h"

#include <cctype>
#include <functional>
#include <locale>
#include <stdexcept>

namespace util {
namespace {

// The locale whose ctype facet maps letter case. "en_US.UTF8" is not
// installed everywhere, and the environment may name a locale that is not
// installed either; the classic locale is always there, so a case mapping
// never fails for want of a locale.
std::locale makeCaseMappingLocale() {
  try {
    return std::locale("en_US.UTF8");
  } catch (const std::runtime_error&) {
  }
  try {
    return std::locale("");
  } catch (const std::runtime_error&) {
  }
  return std::locale::classic();
}

// Made once: a failed locale lookup costs a thrown exception, and the case
// functions sit on hot paths (hashing every key of a case-insensitive map).
// Never destroyed: threads and exit handlers may still map case while static
// objects are being destroyed, and a destroyed named locale crashes its users.
const std::locale& caseMappingLocale() {
  static const std::locale* const locale = new std::locale(makeCaseMappingLocale());
  return *locale;
}

template <typename Map>
std::string mapBytes(std::string_view s, Map map) {
  const std::locale& locale = caseMappingLocale();
  const auto& ctype = std::use_facet<std::ctype<char>>(locale);
  std::string result(s);
  for (char& c : result) c = map(ctype, c);
  return result;
}

// The C library's case mapping of one byte taken as a signed char. Bytes from
// 0x80 up are negative and keep their value, as the C library's tables give
// them in the C locale; passing them to toupper/tolower directly would be
// undefined behaviour.
int upperOf(char c) {
  const int value = static_cast<signed char>(c);
  return value < 0 ? value : std::toupper(value);
}

int lowerOf(char c) {
  const int value = static_cast<signed char>(c);
  return value < 0 ? value : std::tolower(value);
}

}  // namespace

std::string toLower(std::string_view s) {
  return mapBytes(s, [](const std::ctype<char>& ctype, char c) { return ctype.tolower(c); });
}

std::string toUpper(std::string_view s) {
  return mapBytes(s, [](const std::ctype<char>& ctype, char c) { return ctype.toupper(c); });
}

bool compareNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperOf(a[i]) != upperOf(b[i])) return false;
  }
  return true;
}

bool CaseInsensitiveCompare::operator()(std::string_view a, std::string_view b) const {
  return compareNoCase(a, b);
}

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == a.size()) return true;
    const int x = lowerOf(a[i]);
    const int y = lowerOf(b[i]);
    if (x != y) return x < y;
  }
  return false;
}

std::size_t CaseInsensitiveHash::operator()(std::string_view s) const {
  return std::hash<std::string>{}(toLower(s));
}

}  // namespace util
