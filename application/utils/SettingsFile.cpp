#include "utils/SettingsFile.h"

#include <json/reader.h>

#include <sstream>
#include <string>
#include <system_error>

#include "filesystem/whole_file.h"
#include "logging/Internal.h"

namespace settings {
namespace {

constexpr const char* kSettingsFileName = "launcher_settings.json";

void logError(unsigned int line, const std::string& text) {
  logging::log(logging::Severity::Error, __FILE__, line) << text;
}

// Strict JSON: comments, trailing text and duplicate keys are refused.
bool parseStrictly(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::istringstream in(text);
  std::string errors;
  try {
    if (!Json::parseFromStream(builder, in, &out, &errors)) {
      logError(__LINE__, "Failed to parse configuration file: " + errors);
      return false;
    }
  } catch (const Json::RuntimeError& e) {
    logError(__LINE__, std::string("Failed to parse configuration file (RuntimeError): ") + e.what());
    return false;
  } catch (const Json::LogicError& e) {
    logError(__LINE__, std::string("Failed to parse configuration file (LogicError): ") + e.what());
    return false;
  }
  return true;
}

}  // namespace

bool loadSettings(const brenik::filesystem::base_filesystem& fs,
                  const brenik::filesystem::path& dir, Json::Value& out) {
  const brenik::filesystem::path file = dir / kSettingsFileName;
  using brenik::filesystem::read_failure;
  std::error_code ec;
  std::string text;
  switch (brenik::filesystem::read_whole_file(fs, file, text, ec)) {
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
  return parseStrictly(text, out);
}

}  // namespace settings
