// One breadcrumb of the crash-report event: a short note of something that
// happened, carried by every later error report.

#ifndef BRENIK_UTILS_SENTRYBREADCRUMBRECORD_H_
#define BRENIK_UTILS_SENTRYBREADCRUMBRECORD_H_

#include <string>

namespace sentry {
namespace details {

struct SentryBreadCrumb {
  // Level "info", timestamp 0, empty message and category, type "default".
  SentryBreadCrumb() = default;
  // Stores the three texts, stamps the current wall-clock time in whole
  // seconds since 1970 and leaves the message empty.
  SentryBreadCrumb(const std::string& level, const std::string& category,
                   const std::string& type);

  std::string level = "info";  // wire name of a report severity
  long long timestamp = 0;     // seconds since 1970-01-01 UTC
  std::string message;         // the statement's text
  std::string category;        // wire name of a breadcrumb category
  std::string type = "default";
};

}  // namespace details
}  // namespace sentry

#endif  // BRENIK_UTILS_SENTRYBREADCRUMBRECORD_H_
