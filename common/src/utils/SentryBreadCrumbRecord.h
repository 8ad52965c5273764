// One breadcrumb of the crash-report event: a short note of something that
// happened, carried by every later error report. A reflected record, written
// into the event's JSON by field name.

#ifndef BRENIK_UTILS_SENTRYBREADCRUMBRECORD_H_
#define BRENIK_UTILS_SENTRYBREADCRUMBRECORD_H_

#include <string>

#include "reflection/StructField.h"

namespace sentry {
namespace details {

// The type of every breadcrumb this system records.
inline constexpr char kDefaultBreadCrumbType[] = "default";

struct SentryBreadCrumb : reflection::ReflectedStruct {
  // Level "info", timestamp 0, empty message and category, the default type.
  SentryBreadCrumb() = default;
  // Stores the three texts, stamps the current wall-clock time in whole
  // seconds since 1970 and leaves the message empty.
  SentryBreadCrumb(const std::string& level, const std::string& category,
                   const std::string& type);

  // Wire name of a report severity.
  REFLECTION_FIELD(SentryBreadCrumb, level, "level", std::string) = "info";
  // Seconds since 1970-01-01 UTC.
  REFLECTION_FIELD(SentryBreadCrumb, timestamp, "timestamp", long long) = 0;
  // The statement's text; scrubbed by the client before it is stored.
  REFLECTION_FIELD(SentryBreadCrumb, message, "message", std::string);
  // Wire name of a breadcrumb category.
  REFLECTION_FIELD(SentryBreadCrumb, category, "category", std::string);
  REFLECTION_FIELD(SentryBreadCrumb, type, "type",
                   std::string) = kDefaultBreadCrumbType;
};

}  // namespace details
}  // namespace sentry

#endif  // BRENIK_UTILS_SENTRYBREADCRUMBRECORD_H_
