/*
 * Collects parse problems and works out their locations only when needed. A child points to its
 * parent and shares the parent's error set unless it is given another. Locations follow the parent
 * link while storage follows the errors pointer, which lets a staging context hold errors back yet
 * name them with full paths.
 */
#include "reflection/JsonParseContext.h"

namespace reflection::json {

const std::string ParseContext::UNKNOWN_KEY = "Unknown key";
const std::string ParseContext::MULTIPLE_VALUES = "Field has multiple values";
const std::string ParseContext::EXPECTED_STRING_KEY =
    "Invalid component entry key, expected string";
const std::string ParseContext::EXPECTED_UINT_VALUE = "Expected non-negative integer";
const std::string ParseContext::EXPECTED_INT_VALUE = "Expected integer";
const std::string ParseContext::EXPECTED_FLOAT_VALUE = "Expected floating-point number";
const std::string ParseContext::EXPECTED_DOUBLE_VALUE =
    "Expected double-precision floating-point number";
const std::string ParseContext::EXPECTED_STRING_VALUE = "Expected string value";
const std::string ParseContext::EXPECTED_BOOL_VALUE = "Expected boolean value";
const std::string ParseContext::EXPECTED_ENUM_VALUE = "Expected enum name";
const std::string ParseContext::VALUE_OUT_OF_RANGE = "Value out of range";
const std::string ParseContext::EXPECTED_OBJECT = "Expected object";
const std::string ParseContext::EXPECTED_ARRAY = "Expected array";
const std::string ParseContext::CANT_CREATE_COMPONENT = "Can't create component of this type";
const std::string ParseContext::CANT_UPDATE_COMPONENT = "Can't update component of this type";
const std::string ParseContext::INVALID_ENUM_VALUE = "Invalid enum value";

ParseContext::ParseContext(const std::function<std::string()>& location, ParseErrors& errors)
    : resolved(true), location(location()), errors(&errors) {}

// Only the callback is kept, so what it captures by reference must live until the last error is
// stored in this context or below it.
ParseContext::ParseContext(std::function<std::string()> segment, ParseContext& parent)
    : resolved(false), segment(std::move(segment)), parent(&parent), errors(parent.errors) {}

ParseContext::ParseContext(std::function<std::string()> segment, ParseContext& parent,
                           ParseErrors& errors)
    : resolved(false), segment(std::move(segment)), parent(&parent), errors(&errors) {}

void ParseContext::storeError(const std::string& message) {
  errors->emplace(getFullLocation(), message);
}

// Climbs to the nearest resolved ancestor and caches on the way back: root cfg, then .ports, then
// [2] gives cfg.ports[2], and a second error there reuses the text.
const std::string& ParseContext::getFullLocation() {
  if (!resolved) {
    location = parent->getFullLocation() + segment();
    resolved = true;
  }
  return location;
}

void ParseContext::insertAllToParent(const ParseErrors& source) {
  if (parent == nullptr) return;
  parent->errors->insert(source.begin(), source.end());
}

// ownErrors is not yet constructed when the base constructor runs, so the base may only keep its
// address.
ParseRootContext::ParseRootContext(const std::function<std::string()>& name)
    : ParseContext(name, ownErrors) {}

ParseStagingContext::ParseStagingContext(std::function<std::string()> segment, ParseContext& parent)
    : ParseContext(std::move(segment), parent, ownErrors) {}

void ParseStagingContext::pushToParent() { insertAllToParent(ownErrors); }

}  // namespace reflection::json
