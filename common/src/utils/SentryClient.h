// Access to the one crash-report client.
//
// The process has at most one client. Everything that reports reaches it
// through SentryClient::instance, read under SentryClient::instanceMutex. The
// mutex is held only while the pointer is read or written, never while the
// client works, so a client operation may itself make report statements.
// Until start-up stores the client the pointer is null, and everything here
// behaves as if there were nothing to report to: statements still write
// their log lines, texts pass unscrubbed, tags are dropped.
//
// The class below is the client as its callers see it: the operations that
// report statements and the safe* functions call through `instance`. The
// client proper (configuration, current event, scrub list, delivery)
// implements them; tests put a recording client in their place.

#ifndef BRENIK_UTILS_SENTRYCLIENT_H_
#define BRENIK_UTILS_SENTRYCLIENT_H_

#include <mutex>
#include <string>

#include "utils/SentryBreadCrumbRecord.h"

namespace sentry {

class SentryClient {
 public:
  // Null until start-up stores the client it has built; written once, under
  // instanceMutex, and never reset. The client lives until the process ends.
  static SentryClient* instance;
  static std::mutex instanceMutex;

  SentryClient(const SentryClient&) = delete;
  SentryClient& operator=(const SentryClient&) = delete;
  virtual ~SentryClient();

  // Scrubs the record's message and appends the record to the current event.
  virtual void addBreadCrumb(details::SentryBreadCrumb&& breadCrumb) = 0;
  // Turns `text` into an error event and queues its report; does not wait.
  virtual void captureError(const std::string& text) = 0;
  // `text` with every entry of the scrub list replaced by "...".
  virtual std::string filter(const std::string& text) = 0;
  // Registers `text` with the scrub list and returns a copy of it.
  virtual std::string blacklist(const std::string& text) = 0;
  // Adds the tag [key, value] to the current event.
  virtual void addTag(const std::string& key, const std::string& value) = 0;

 protected:
  SentryClient() = default;
};

namespace details {

// The client, read under SentryClient::instanceMutex; null when none exists.
SentryClient* currentClient();

}  // namespace details

// Each of these is safe on any thread, with or without a client, and calls
// the client outside instanceMutex.

// With a client: its blacklist(text). Without: `text`; nothing is
// registered, so a client made later does not scrub it.
std::string safeBlacklist(const std::string& text);

// With a client: its filter(text). Without: `text` unchanged.
std::string safeFilter(const std::string& text);

// With a client: its addTag(key, value). Without: nothing.
void safeAddTag(const std::string& key, const std::string& value);

}  // namespace sentry

#endif  // BRENIK_UTILS_SENTRYCLIENT_H_
