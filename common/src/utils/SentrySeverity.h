// Report severities and breadcrumb categories, with their names.
//
// A severity has a display name, shown in the text prefix of a report
// statement ("Warning"), and a wire name, sent as the level of a breadcrumb
// ("warning"). A category has a wire name only.

#ifndef BRENIK_UTILS_SENTRYSEVERITY_H_
#define BRENIK_UTILS_SENTRYSEVERITY_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace sentry {
namespace details {

// Same values as logging::Severity: a statement passes the same level to
// both.
enum class Severity : std::int32_t {
  Debug = 0,
  Info = 1,
  Warning = 2,
  Error = 3,
  Fatal = 4,
};

enum class Category : std::int32_t {
  Startup = 0,
  Shutdown = 1,
  Auth = 2,
  Messaging = 3,
  Game = 4,
  Network = 5,
  Analytics = 6,
  Product = 7,
  Skins = 8,
  Thread = 9,
  ModelData = 10,
  Config = 11,
  Marlisk = 12,
  Test = 13,
  Update = 14,
  File = 15,
  Parsing = 16,
  VerdaneServices = 17,
};

// Name table of Severity (see logging/enum_name.h), written by hand in the
// source file: an enumerator added here needs its entry there and in the
// name test, which lists every enumerator with its name.
struct SeverityReflectionInfo {
  static const std::array<Severity, 5>& values();
  static const std::array<const char*, 5>& namesInternal();
};

// "Debug" ... "Fatal", or "INVALID" for a value outside the enumeration.
std::string_view displayName(Severity severity);

// Wire names. Internal linkage: every file that includes this header builds
// its own pair before main runs; all pairs have the same contents.
static const std::map<Severity, std::string> severityMapping = {
    {Severity::Debug, "debug"},     {Severity::Info, "info"},
    {Severity::Warning, "warning"}, {Severity::Error, "error"},
    {Severity::Fatal, "fatal"},
};

static const std::map<Category, std::string> categoryMapping = {
    {Category::Startup, "startup"},
    {Category::Shutdown, "shutdown"},
    {Category::Auth, "auth"},
    {Category::Messaging, "messaging"},
    {Category::Game, "game"},
    {Category::Network, "network"},
    {Category::Analytics, "analytics"},
    {Category::Product, "product"},
    {Category::Skins, "skins"},
    {Category::Thread, "thread"},
    {Category::ModelData, "modeldata"},
    {Category::Config, "config"},
    {Category::Marlisk, "marlisk"},
    {Category::Test, "test"},
    {Category::Update, "update"},
    {Category::File, "file"},
    {Category::Parsing, "parsing"},
    {Category::VerdaneServices, "verdaneservices"},
};

}  // namespace details
}  // namespace sentry

#endif  // BRENIK_UTILS_SENTRYSEVERITY_H_
