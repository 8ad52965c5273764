#include "localization/localization.h"

#include <json/value.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/Internal.h"
#include "reflection/FromJson.h"
#include "reflection/JsonDocument.h"
#include "reflection/JsonParseContext.h"
#include "reflection/Registration.h"
#include "reflection/StructField.h"
#include "reflection/TypeInfo.h"

namespace {

const char PRODUCT_PLACEHOLDER[] = "<game>";
const char PRODUCT_NAME[] = "Verdane";

struct LocaleData : reflection::ReflectedStruct {
  // Message id -> translations; only the first one is shown.
  REFLECTION_FIELD(LocaleData, messages, "messages", std::map<std::string, std::vector<std::string>>);
};

// One catalogue file.
struct LocalizationFile : reflection::ReflectedStruct {
  REFLECTION_FIELD(LocalizationFile, domain, "domain", std::string);
  REFLECTION_FIELD(LocalizationFile, locale_data, "locale_data", LocaleData);
};

// Fills `file` from the catalogue of `locale` in `store`. True only when the
// catalogue exists and was read without a single problem: a half-read
// catalogue could show a wrong text under a message id, so nothing of it is
// trusted.
bool loadLocale(const std::string& locale, LocalizationFile& file, const CatalogueStore& store) {
  const std::string fileName = locale + ".json";
  const std::optional<std::string_view> bytes = store ? store(fileName) : std::nullopt;
  if (!bytes) {
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "No locale matching [" << fileName << "] found.";
    return false;
  }

  reflection::registerType<LocalizationFile>();
  reflection::json::ParseRootContext context([] { return std::string("test"); });
  Json::Value value = reflection::json::valueFromString(*bytes, context);
  reflection::json::deserialize(reflection::TypeInfo::getMutable<LocalizationFile>(), &file,
                                value, context);
  if (context.hasErrors()) {
    for (const auto& [location, message] : context.getErrors()) {
      logging::log(logging::Severity::Debug, __FILE__, __LINE__) << location << ": " << message;
    }
    return false;
  }
  return true;
}

// Replaces each placeholder from left to right; the search resumes behind
// the inserted name, so a name that itself contained the placeholder could
// never be expanded again.
void replaceProductPlaceholder(std::string& text) {
  const std::string_view placeholder = PRODUCT_PLACEHOLDER;
  const std::string_view name = PRODUCT_NAME;
  std::size_t position = 0;
  while ((position = text.find(placeholder, position)) != std::string::npos) {
    text.replace(position, placeholder.size(), name);
    position += name.size();
  }
}

}  // namespace

Localization::Localization(const std::string& locale)
    : Localization(locale, &findCompiledCatalogue) {}

Localization::Localization(const std::string& locale, const CatalogueStore& store) {
  LocalizationFile file;
  if (!loadLocale(locale, file, store)) return;
  for (auto& [id, texts] : file.locale_data.messages.get()) {
    if (texts.empty() || texts.front().empty()) continue;
    translations.emplace(id, std::move(texts.front()));
  }
}

std::string Localization::localize(const std::string& message) const {
  std::string result = message;
  std::string key = message;
  for (char& c : key) {
    if (c == '\n') c = ' ';
  }
  const auto found = translations.find(key);
  if (found != translations.end()) {
    result = found->second;
  } else {
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "No translation found for \"" << key << "\"";
  }
  replaceProductPlaceholder(result);
  return result;
}
