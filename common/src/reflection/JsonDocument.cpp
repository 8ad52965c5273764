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

void fromString(ReflectedStruct& object, const TypeInfo& type, std::string_view text,
                ParseContext& context) {
  Json::Value value = valueFromString(text, context);
  deserialize(type, &object, value, context);
}

}  // namespace reflection::json
