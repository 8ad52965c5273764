// Name lookup over the name tables of an enumeration.
//
// A name table is a class with two static functions: values(), the
// enumerators in declaration order, and namesInternal(), one text per
// enumerator in the same order. A text may carry an initialiser after the
// name ("Warning = 2"); the name is the text up to its first NUL, blank or
// '=' character.

#ifndef BRENIK_LOGGING_ENUM_NAME_H_
#define BRENIK_LOGGING_ENUM_NAME_H_

#include <cstddef>
#include <string_view>

namespace logging {

// The name of `value` in the table `Info`: the name entry at the index of
// the first element of values() equal to `value`, or "INVALID" when no
// element is. Never fails; the result points into static storage.
template <typename Info, typename Enum>
std::string_view enumName(Enum value) {
  const auto& values = Info::values();
  const auto& names = Info::namesInternal();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] != value) continue;
    // Constructing from the C text already stops at its NUL.
    std::string_view name(names[i]);
    return name.substr(0, name.find_first_of(" ="));
  }
  return "INVALID";
}

}  // namespace logging

#endif  // BRENIK_LOGGING_ENUM_NAME_H_
