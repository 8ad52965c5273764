/*
 * Routes calls to the process-wide client, if there is one. Each safe* function copies the shared
 * pointer once, then tests and uses that copy, so a client stored meanwhile cannot change the
 * outcome halfway through a call.
 */
#include "utils/ReportClient.h"

namespace sentry {

ReportClient* ReportClient::instance = nullptr;
std::mutex ReportClient::instanceMutex;

namespace details {

ReportClient* currentClient() {
  std::lock_guard<std::mutex> lock(ReportClient::instanceMutex);
  return ReportClient::instance;
}

}  // namespace details

std::string safeBlacklist(const std::string& text) {
  ReportClient* client = details::currentClient();
  return client != nullptr ? client->blacklist(text) : text;
}

std::string safeFilter(const std::string& text) {
  ReportClient* client = details::currentClient();
  return client != nullptr ? client->filter(text) : text;
}

void safeAddTag(const std::string& key, const std::string& value) {
  if (ReportClient* client = details::currentClient()) {
    client->addTag(key, value);
  }
}

}  // namespace sentry
