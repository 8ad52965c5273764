// Parsing JSON text into a JSON value with this system's reader settings,
// and reading a record straight from text.

#ifndef BRENIK_REFLECTION_JSONDOCUMENT_H_
#define BRENIK_REFLECTION_JSONDOCUMENT_H_

#include <json/value.h>

#include <string>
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

// How parseStrictly ended.
enum class StrictParse {
  parsed,
  malformed,     // the reader refused the text
  runtimeError,  // the reader raised Json::RuntimeError (nesting beyond its limit)
  logicError,    // the reader raised Json::LogicError
};

// Parses `text` with the JSON library's strict settings: no comments, no
// text after the root value, no member name twice, an object or array as
// the root, nesting at most 1000 levels deep. On failure `errors` holds the
// library's text (its report for refused text, the exception's what()
// otherwise) and `root` what was built up to the failure. Never raises for
// bad text. The files a person edits by hand are read this way.
StrictParse parseStrictly(std::string_view text, Json::Value& root, std::string& errors);

// The label a failure's log line names its kind with: "" for refused text,
// " (RuntimeError)" or " (LogicError)" for an exception, "" for `parsed`.
std::string_view failureLabel(StrictParse result);

// valueFromString, then deserialize into `object` (described by `type`),
// also when parsing failed. Callers decide from the context's errors.
void fromString(ReflectedStruct& object, const TypeInfo& type, std::string_view text,
                ParseContext& context);

}  // namespace reflection::json

#endif  // BRENIK_REFLECTION_JSONDOCUMENT_H_
