/*
 * Supplies logging::enumName with the severities and their display names as two parallel tables in
 * the same order: Severity::Warning at index 2 of one belongs to "Warning" at index 2 of the
 * other.
 */
#include "utils/SentrySeverity.h"

#include "logging/enum_name.h"

namespace sentry {
namespace details {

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

std::string_view displayName(Severity severity) {
  return logging::enumName<SeverityReflectionInfo>(severity);
}

}  // namespace details
}  // namespace sentry
