#include "utils/SettingsFile.h"

#include <string>
#include <system_error>

#include "filesystem/whole_file.h"
#include "logging/Internal.h"
#include "reflection/JsonDocument.h"

namespace settings {
namespace {

constexpr const char* kSettingsFileName = "launcher_settings.json";

// Callers pass their own __LINE__, because one expanded in here would give this helper's line for
// every failure.
void logError(unsigned int line, const std::string& text) {
  logging::log(logging::Severity::Error, __FILE__, line) << text;
}

}  // namespace

bool loadSettings(const brenik::filesystem::base_filesystem& fs,
                  const brenik::filesystem::path& dir, Json::Value& out) {
  const brenik::filesystem::path file = dir / kSettingsFileName;
  using brenik::filesystem::read_failure;
  std::error_code ec;
  std::string text;
  switch (brenik::filesystem::read_whole_file(fs, file, text, ec, kFileLimit)) {
    case read_failure::none:
      break;
    case read_failure::size:
      logError(__LINE__, "Failed to determine configuration file size: " + ec.message());
      return false;
    case read_failure::not_regular:
      // A folder or other non-regular entry of that name: nothing to read.
      logError(__LINE__, "Failed to determine configuration file size: not a regular file");
      return false;
    case read_failure::open:
      logError(__LINE__, "Failed to open configuration file: " + ec.message());
      return false;
    case read_failure::read:
      logError(__LINE__, "Failed to read configuration file: " + ec.message());
      return false;
    case read_failure::close:
      logError(__LINE__, "Failed to close configuration file: " + ec.message());
      return false;
  }
  std::string errors;
  const reflection::json::StrictParse parsed = reflection::json::parseStrictly(text, out, errors);
  if (parsed == reflection::json::StrictParse::parsed) return true;
  logError(__LINE__, "Failed to parse configuration file" +
                         std::string(reflection::json::failureLabel(parsed)) + ": " + errors);
  return false;
}

}  // namespace settings
