/*
 * Turns text into a Json::Value under one of two reader settings and passes parse failures on as
 * errors instead of exceptions. fromString chains the lenient path to deserialize, so parse errors
 * and reading errors land in one context. parseStrictly uses no context: it reports through a
 * string and a result, which failureLabel turns into a log label.
 */
#include "reflection/JsonDocument.h"

#include <json/reader.h>

#include <memory>
#include <string>

#include "reflection/FromJson.h"

namespace reflection::json {

Json::Value valueFromString(std::string_view text, ParseContext& context) {
  Json::CharReaderBuilder builder;
  builder["rejectDupKeys"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value result;
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &result, &errors)) {
      context.storeError(errors);
    }
  } catch (const Json::Exception& e) {
    // The library raises instead of reporting for some inputs, such as
    // nesting beyond its depth limit.
    context.storeError(e.what());
  }
  return result;
}

StrictParse parseStrictly(std::string_view text, Json::Value& root, std::string& errors) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  errors.clear();
  // RuntimeError and LogicError are sibling classes, so the order of the two handlers does not
  // matter.
  try {
    if (reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
      return StrictParse::parsed;
    }
    return StrictParse::malformed;
  } catch (const Json::RuntimeError& e) {
    errors = e.what();
    return StrictParse::runtimeError;
  } catch (const Json::LogicError& e) {
    errors = e.what();
    return StrictParse::logicError;
  }
}

std::string_view failureLabel(StrictParse result) {
  // No default is given, so a compiler can warn when a new enumerator has no label here.
  switch (result) {
    case StrictParse::runtimeError:
      return " (RuntimeError)";
    case StrictParse::logicError:
      return " (LogicError)";
    case StrictParse::parsed:
    case StrictParse::malformed:
      break;
  }
  return "";
}

void fromString(ReflectedStruct& object, const TypeInfo& type, std::string_view text,
                ParseContext& context) {
  Json::Value value = valueFromString(text, context);
  deserialize(type, &object, value, context);
}

}  // namespace reflection::json
