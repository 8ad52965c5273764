// What tests of the crash-report client reach beyond its interface: a view
// into the client's private state. Only tests include this header.

#ifndef BRENIK_UTILS_SENTRYCLIENTTESTING_H_
#define BRENIK_UTILS_SENTRYCLIENTTESTING_H_

#include <string>
#include <vector>

#include "net/NetQueue.h"
#include "utils/SentryAPI.h"
#include "utils/SentryBreadCrumbRecord.h"
#include "utils/SentryMessage.h"

namespace sentry {
namespace testing {

// Reads a client's private state, each under the lock that guards it.
class SentryClientPeer {
 public:
  static details::SentryMessage currentEvent(SentryClient& client);
  // The current event's breadcrumbs, oldest first.
  static std::vector<details::SentryBreadCrumb> breadCrumbs(
      SentryClient& client);
  static std::vector<std::string> scrubList(SentryClient& client);
  // The client's own queue, while delivery has not stopped.
  static brenik::net::NetQueue& queue(SentryClient& client);
};

}  // namespace testing
}  // namespace sentry

#endif  // BRENIK_UTILS_SENTRYCLIENTTESTING_H_
