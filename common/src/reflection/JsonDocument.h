// Parsing JSON text into a JSON value with this system's reader settings,
// and reading a record straight from text.

#ifndef BRENIK_REFLECTION_JSONDOCUMENT_H_
#define BRENIK_REFLECTION_JSONDOCUMENT_H_

#include <json/value.h>

#include <string_view>

#include "reflection/JsonParseContext.h"
#include "reflection/ReflectedStruct.h"
#include "reflection/TypeInfo.h"

namespace reflection::json {

// Parses `text` with the JSON library's default reader settings, except
// that an object holding the same member name twice is refused (names that
// differ in case are different names). Comments are accepted, any value
// may be the root, text after the root value is ignored, nesting deeper
// than 1000 levels fails. On failure stores one error, the library's text
// for the whole document, at the context's location and returns what was
// built up to the failure (null when nothing was). Never raises for bad
// text.
Json::Value valueFromString(std::string_view text, ParseContext& context);

// valueFromString, then deserialize into `object` (described by `type`),
// also when parsing failed. Callers decide from the context's errors.
void fromString(ReflectedStruct& object, const TypeInfo& type, std::string_view text,
                ParseContext& context);

}  // namespace reflection::json

#endif  // BRENIK_REFLECTION_JSONDOCUMENT_H_
