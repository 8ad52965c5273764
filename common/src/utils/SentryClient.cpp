/*
 * Gives the free helper functions their way to the client: each takes the pointer through
 * currentClient, then works on that copy without the lock.
 */
#include "utils/SentryClient.h"

namespace sentry {

SentryClient* SentryClient::instance = nullptr;
std::mutex SentryClient::instanceMutex;

SentryClient::~SentryClient() = default;

namespace details {

SentryClient* currentClient() {
  // Released on return, so callers rely on the client staying alive, not on the mutex, while they
  // use the pointer.
  std::lock_guard<std::mutex> lock(SentryClient::instanceMutex);
  return SentryClient::instance;
}

}  // namespace details

std::string safeBlacklist(const std::string& text) {
  SentryClient* client = details::currentClient();
  return client != nullptr ? client->blacklist(text) : text;
}

std::string safeFilter(const std::string& text) {
  SentryClient* client = details::currentClient();
  return client != nullptr ? client->filter(text) : text;
}

void safeAddTag(const std::string& key, const std::string& value) {
  if (SentryClient* client = details::currentClient()) {
    client->addTag(key, value);
  }
}

}  // namespace sentry
