/*
 * Stamps a breadcrumb with the time of its construction, not the time it is added to an event.
 */
#include "utils/SentryBreadCrumbRecord.h"

#include <chrono>

namespace sentry {
namespace details {

SentryBreadCrumb::SentryBreadCrumb(const std::string& level,
                                   const std::string& category,
                                   const std::string& type)
    : level(level), category(category), type(type) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // Integer division drops the fraction: 1999999 microseconds give 1.
  timestamp = micros / 1000000;
}

}  // namespace details
}  // namespace sentry
