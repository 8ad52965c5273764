#include "ferrow/Manifests.h"

#include <json/value.h>

#include <utility>

#include "logging/Internal.h"
#include "reflection/FromJson.h"
#include "reflection/JsonDocument.h"
#include "reflection/JsonParseContext.h"
#include "reflection/PlainJsonReader.h"
#include "reflection/Registration.h"
#include "reflection/TypeInfo.h"
#include "utils/SentryLogger.h"

namespace ferrow {
namespace {

void reportErrors(const reflection::json::ParseErrors& errors) {
  for (const auto& [location, message] : errors) {
    BRENIK_ERROR_EVENT(Error)
        << "Error parsing manifest: " << location << ": " << message;
  }
}

}  // namespace

void init() {
  // Contained records before their containers, so that each description
  // exists before a field refers to it.
  reflection::registerType<Downloadable>();
  reflection::registerType<SourceEntry>();
  reflection::registerType<ReleaseManifest>();
  reflection::registerType<Availability>();
  reflection::registerType<ReleaseVersion>();
  reflection::registerType<Release>();
  reflection::registerType<ProductManifest>();
}

template <typename T>
std::optional<T> readManifest(const std::string& text) {
  // What a backend writes is read without a JSON value tree in between;
  // any other text, every refused one included, goes through the general
  // reader, which alone words the errors.
  {
    T plain;
    if (reflection::json::readPlainJson(reflection::TypeInfo::getMutable<T>(), &plain, text)) {
      return std::optional<T>(std::move(plain));
    }
  }
  T result;
  reflection::json::ParseRootContext context([] { return std::string(MANIFEST_ROOT_LOCATION); });
  Json::Value document = reflection::json::valueFromString(text, context);
  reflection::json::deserialize(reflection::TypeInfo::getMutable<T>(), &result, document, context);
  if (!context.hasErrors()) return std::optional<T>(std::move(result));
  reportErrors(context.getErrors());
  return std::nullopt;
}

template std::optional<ProductManifest> readManifest<ProductManifest>(const std::string& text);
template std::optional<ReleaseManifest> readManifest<ReleaseManifest>(const std::string& text);

std::optional<ProductManifest> readProductManifest(const std::string& text) {
  return readManifest<ProductManifest>(text);
}

std::optional<ReleaseManifest> readReleaseManifest(const std::string& text) {
  return readManifest<ReleaseManifest>(text);
}

}  // namespace ferrow
