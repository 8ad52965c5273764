/*
 * Cuts an enumerator's name out of its text as a view that copies nothing.
 */
#include "reflection/EnumTypeInfo.h"

namespace reflection::detail {

std::string_view enumeratorName(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0' && text[length] != ' ' && text[length] != '=') ++length;
  return std::string_view(text, length);
}

}  // namespace reflection::detail
