#include "utils/UpdatePreferences.h"

#include <json/value.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "filesystem/posix_filesystem.h"
#include "filesystem/whole_file.h"
#include "logging/Internal.h"
#include "reflection/JsonDocument.h"
#include "utils/LauncherConfiguration.h"
#include "utils/SentryLogger.h"
#include "utils/SettingsFile.h"

namespace {

using brenik::filesystem::path;
using ferrow::SelectionStrategy;

constexpr const char* kProfilesFileName = "launcher_profiles.json";
constexpr const char* kSettingsFileName = "launcher_settings.json";
constexpr const char* kNoClientMessage =
    "Failed to get clientToken from configuration, launcher updater will fall back to using "
    "stable versions instead of controlled experiment versions.";

int result(PreferencesReadResult value) { return static_cast<int>(value); }

// The member `key` of `object`, or null when `object` is no JSON object or
// has no such member.
const Json::Value* member(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  return object.find(key, key + std::char_traits<char>::length(key));
}

// The string member `key`; the empty string when it is missing or of
// another type.
std::string stringMember(const Json::Value& object, const char* key) {
  const Json::Value* value = member(object, key);
  return value != nullptr && value->isString() ? value->asString() : std::string();
}

// The XOR of the token's two-character pieces, each read as sscanf's "%2hx"
// reads it from the piece's offset; a piece it cannot read adds nothing. An
// odd last character is not a piece of its own.
unsigned clientGroupOfToken(const std::string& token) {
  std::uint32_t group = 0;
  for (std::size_t offset = 0; offset + 2 <= token.size(); offset += 2) {
    unsigned short piece = 0;
    if (std::sscanf(token.c_str() + offset, "%2hx", &piece) != 1) piece = 0;
    group ^= piece;
  }
  return group;
}

// The whole content of the regular file `file`; false when it cannot be
// sized, is no regular file, is larger than a settings file may be, or
// cannot be opened or read.
bool readWholeFile(const brenik::filesystem::base_filesystem& fs, const path& file,
                   bool olderFormat, std::string& text) {
  using brenik::filesystem::read_failure;
  std::error_code ec;
  switch (brenik::filesystem::read_whole_file(fs, file, text, ec, settings::kFileLimit)) {
    case read_failure::none:
      return true;
    case read_failure::size:
    case read_failure::not_regular:
      // A folder's "size" is no file's: reading it would mean nothing.
      if (!olderFormat) {
        BRENIK_BREADCRUMB_AS(Warning, Error, Update)
            << "Failed to determine configuration file size: "
            << (ec ? ec.message() : "not a regular file");
      }
      return false;
    case read_failure::open:
      if (!olderFormat) {
        BRENIK_BREADCRUMB_AS(Warning, Error, Update)
            << "Failed to open configuration file: " << ec.message();
      }
      return false;
    case read_failure::read:
      BRENIK_BREADCRUMB_AS(Warning, Error, Update)
          << "Failed to read configuration file: " << ec.message();
      return false;
    case read_failure::close:
      BRENIK_BREADCRUMB_AS(Warning, Error, Update)
          << "Failed to close configuration file: " << ec.message();
      return true;
  }
  return false;
}

bool parseStrictly(const std::string& text, Json::Value& root) {
  std::string errors;
  const reflection::json::StrictParse parsed = reflection::json::parseStrictly(text, root, errors);
  if (parsed == reflection::json::StrictParse::parsed) return true;
  BRENIK_BREADCRUMB(Error, Update) << "Failed to parse configuration file"
                                   << reflection::json::failureLabel(parsed) << ": " << errors;
  return false;
}

// Writes the client group when the document names a client; true then.
bool readClientGroup(const Json::Value& root, bool olderFormat, unsigned& clientGroup) {
  if (olderFormat) {
    const std::string token = stringMember(root, "clientToken");
    if (!token.empty()) {
      clientGroup = clientGroupOfToken(token);
      return true;
    }
  } else {
    const Json::Value* deviceId = member(root, "deviceId");
    if (deviceId != nullptr && deviceId->isUInt64()) {
      clientGroup = static_cast<std::uint32_t>(deviceId->asLargestUInt());
      return true;
    }
  }
  BRENIK_BREADCRUMB(Warning, Update) << kNoClientMessage;
  return false;
}

SelectionStrategy strategyOf(const Json::Value& root, bool clientKnown) {
  const std::string name = stringMember(root, "updateStrategy");
  if (name == "stable_versions") return SelectionStrategy::StableVersions;
  if (name == "snapshots") return SelectionStrategy::Snapshots;
  // An experiment needs to know the client; without one, stay stable.
  return clientKnown ? SelectionStrategy::ControlledExperiment : SelectionStrategy::StableVersions;
}

}  // namespace

int LauncherConfiguration::readUpdatePreferences(const path& file, bool olderFormat,
                                                 SelectionStrategy& strategy,
                                                 unsigned& clientGroup, std::string& channel) {
  return readUpdatePreferences(brenik::filesystem::posix_filesystem(), file, olderFormat, strategy,
                               clientGroup, channel);
}

int LauncherConfiguration::readUpdatePreferences(const brenik::filesystem::base_filesystem& fs,
                                                 const path& file, bool olderFormat,
                                                 SelectionStrategy& strategy,
                                                 unsigned& clientGroup, std::string& channel) {
  std::error_code ec;
  if (!fs.exists(file, ec)) {
    return result(ec ? PreferencesReadResult::Failed : PreferencesReadResult::NotFound);
  }
  std::string text;
  Json::Value root;
  if (!readWholeFile(fs, file, olderFormat, text) || !parseStrictly(text, root)) {
    return result(PreferencesReadResult::Failed);
  }
  const bool clientKnown = readClientGroup(root, olderFormat, clientGroup);
  strategy = strategyOf(root, clientKnown);

  const Json::Value* holder = olderFormat ? member(root, "settings") : &root;
  const Json::Value* named = holder != nullptr ? member(*holder, "channel") : nullptr;
  if (named == nullptr || !named->isString()) return result(PreferencesReadResult::Failed);
  channel = named->asString();
  return result(PreferencesReadResult::Read);
}

UpdatePreferences LauncherConfiguration::loadUpdatePreferences(const path& workDir) {
  return loadUpdatePreferences(brenik::filesystem::posix_filesystem(), workDir);
}

UpdatePreferences LauncherConfiguration::loadUpdatePreferences(
    const brenik::filesystem::base_filesystem& fs, const path& workDir) {
  UpdatePreferences preferences;
  const path profiles = workDir / kProfilesFileName;
  BRENIK_BREADCRUMB(Info, Update) << "Using update preferences at path: " << profiles;
  const int fromProfiles = readUpdatePreferences(fs, profiles, true, preferences.strategy,
                                                 preferences.clientGroup, preferences.channel);
  if (fromProfiles == result(PreferencesReadResult::Read)) return preferences;
  if (fromProfiles == result(PreferencesReadResult::Failed)) {
    BRENIK_BREADCRUMB(Info, Update) << "Failed to read update preferences from " << profiles;
    // Half a reading of the older file must not steer the newer one's.
    preferences = UpdatePreferences();
  }

  const path settingsFile = workDir / kSettingsFileName;
  BRENIK_BREADCRUMB(Info, Update) << "Using update preferences at path: " << settingsFile;
  const int fromSettings = readUpdatePreferences(fs, settingsFile, false, preferences.strategy,
                                                 preferences.clientGroup, preferences.channel);
  if (fromSettings == result(PreferencesReadResult::Failed)) {
    BRENIK_ERROR_EVENT_AS(Error, Warning) << "Failed to read update preferences.";
  }
  return preferences;
}
