/*
 * Builds one list of credits from JSON texts through the reflection layer and writes it back out
 * as JSON. The list is a function-local static filled on first use, first from the common text and
 * then from the network library's text. Reading, merging and serializing all reach it through
 * internalGetCredits, so none of them can see it before it is filled. When two texts name the same
 * pair, the entry merged first stays.
 */
#include "Credits.h"

#include <json/value.h>
#include <json/writer.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "CreditTexts.h"
#include "reflection/FromJson.h"
#include "reflection/JsonDocument.h"
#include "reflection/JsonParseContext.h"
#include "reflection/Registration.h"
#include "reflection/ToJson.h"
#include "reflection/TypeInfo.h"

namespace {

// Appends the entries of `json` whose (name, version) pair is new. Reading
// problems are deliberately ignored: a credit text is our own data, and a
// partly read one still credits what it could.
void internalMergeCredits(Credits& credits, const char* json) {
  reflection::json::ParseRootContext context([] { return std::string("Ignored"); });
  Json::Value value =
      reflection::json::valueFromString(std::string_view(json, std::strlen(json)), context);
  Credits read;
  reflection::json::deserialize(reflection::TypeInfo::getMutable<Credits>(), &read, value,
                                context);

  // Seeded with what is already credited and extended by each append, so a pair repeated inside
  // `json` itself is dropped too. With (zlib, 1) present, another (zlib, 1) fails to insert and is
  // skipped, while (zlib, 2) is appended.
  std::set<std::pair<std::string, std::string>> credited;
  for (const LicenseInfo& entry : credits.libraries.get()) {
    credited.emplace(entry.name.get(), entry.version.get());
  }
  for (const LicenseInfo& entry : read.libraries.get()) {
    if (credited.emplace(entry.name.get(), entry.version.get()).second) {
      credits.libraries.get().push_back(entry);
    }
  }
}

Credits& internalGetCredits() {
  static Credits credits = [] {
    // Comes first because the merges ask for the type description of Credits.
    registerLicenseTypes();
    Credits built;
    internalMergeCredits(built, COMMON_LICENSES);
    internalMergeCredits(built, CURL_LICENSES);
    return built;
  }();
  return credits;
}

}  // namespace

LicenseInfo::LicenseInfo(std::string name, std::string version, std::string url,
                         std::string license)
    : name(std::move(name)),
      version(std::move(version)),
      url(std::move(url)),
      license(std::move(license)) {}

void registerLicenseTypes() { reflection::registerType<Credits>(); }

Credits& getCredits() { return internalGetCredits(); }

void mergeCredits(const char* json) { internalMergeCredits(internalGetCredits(), json); }

std::string getSerializedCredits() {
  const Json::Value value =
      reflection::json::serialize(reflection::TypeInfo::getMutable<Credits>(), &internalGetCredits());
  std::ostringstream out;
  out << value;
  return out.str();
}
