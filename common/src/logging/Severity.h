// Severity of a log line.

#ifndef BRENIK_LOGGING_SEVERITY_H_
#define BRENIK_LOGGING_SEVERITY_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace logging {

// Fatal has no effect beyond its name: the log never stops the process.
enum class Severity : std::int32_t {
  Debug = 0,
  Info = 1,
  Warning = 2,
  Error = 3,
  Fatal = 4,
};

// Name table of Severity (see enum_name.h), written by hand in the
// source file: an enumerator added here needs its entry there and in the
// name test, which lists every enumerator with its name.
struct SeverityReflectionInfo {
  static const std::array<Severity, 5>& values();
  static const std::array<const char*, 5>& namesInternal();
};

// "Debug", "Info", "Warning", "Error", "Fatal", or "INVALID" for a value
// outside the enumeration.
std::string_view severityName(Severity severity);

}  // namespace logging

#endif  // BRENIK_LOGGING_SEVERITY_H_
