/*
 * Lets tests look at a client's state by copying it out under the matching mutex, except for the
 * queue, which is handed out by reference.
 */
#include "utils/SentryClientTesting.h"

#include <mutex>

namespace sentry {
namespace testing {

details::SentryMessage SentryClientPeer::currentEvent(SentryClient& client) {
  std::lock_guard<std::mutex> lock(client.messageMutex);
  return client.currentEvent;
}

std::vector<details::SentryBreadCrumb> SentryClientPeer::breadCrumbs(
    SentryClient& client) {
  // Searches a private copy, so the iterator stays valid although the lock is already released.
  details::SentryMessage event = currentEvent(client);
  auto found = event.breadcrumbs.find("values");
  if (found == event.breadcrumbs.end()) return {};
  return found->second;
}

std::vector<std::string> SentryClientPeer::scrubList(SentryClient& client) {
  std::lock_guard<std::mutex> lock(client.blacklistMutex);
  return client.blacklistedStrings;
}

brenik::net::NetQueue& SentryClientPeer::queue(SentryClient& client) {
  // Covers only the reading of netQueue; the caller uses the returned reference without the lock.
  std::lock_guard<std::mutex> lock(client.deliveryMutex);
  return *client.netQueue;
}

}  // namespace testing
}  // namespace sentry
