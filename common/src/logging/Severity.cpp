/*
 * Holds the two parallel tables behind severityName, which enumName searches by position: Warning
 * is element 2 of the first, so its text must be element 2 of the second.
 */
#include "logging/Severity.h"

#include "logging/enum_name.h"

namespace logging {

const std::array<Severity, 5>& SeverityReflectionInfo::values() {
  static const std::array<Severity, 5> table = {
      Severity::Debug, Severity::Info, Severity::Warning, Severity::Error,
      Severity::Fatal};
  return table;
}

const std::array<const char*, 5>& SeverityReflectionInfo::namesInternal() {
  static const std::array<const char*, 5> table = {"Debug", "Info", "Warning",
                                                   "Error", "Fatal"};
  return table;
}

std::string_view severityName(Severity severity) {
  return enumName<SeverityReflectionInfo>(severity);
}

}  // namespace logging
