// What code below the request queue needs of the crash-report client: the
// one process-wide pointer through which it is reached and the operations
// the log-and-report statements call. The client itself (SentryClient in
// utils/SentryAPI.h) sends its reports through a request queue, and the
// queue makes report statements; so the statements talk to the client
// through this interface, and the libraries stay layered.
//
// The process has at most one client, created by the entry point and stored
// in ReportClient::instance (also reached as SentryClient::instance) under
// instanceMutex. That mutex is held only while the pointer is read or
// written, never while the client works, so a client operation may itself
// make report statements. Until the client exists, the safe* functions
// behave as if there were nothing to report to: texts pass unscrubbed,
// nothing is registered, tags are dropped.

#ifndef BRENIK_UTILS_REPORTCLIENT_H_
#define BRENIK_UTILS_REPORTCLIENT_H_

#include <mutex>
#include <string>

#include "utils/SentryBreadCrumbRecord.h"

namespace sentry {

class ReportClient {
 public:
  // Null until start-up stores the client it has built; written once, under
  // instanceMutex, and never reset. The client lives until the process ends.
  static ReportClient* instance;
  static std::mutex instanceMutex;

  ReportClient() = default;
  ReportClient(const ReportClient&) = delete;
  ReportClient& operator=(const ReportClient&) = delete;

  // Scrubs the record's message and appends the record to the current
  // event.
  virtual void addBreadCrumb(details::SentryBreadCrumb&& breadCrumb) = 0;
  // Turns `text` into an error event and queues its report; does not wait.
  virtual void captureError(const std::string& text) = 0;
  // Adds the tag [key, value] to the current event.
  virtual void addTag(const std::string& key, const std::string& value) = 0;
  // `text` with every entry of the scrub list replaced by "...".
  virtual std::string filter(const std::string& text) = 0;
  // Registers `text` with the scrub list; returns a copy of `text`.
  virtual std::string blacklist(const std::string& text) = 0;

 protected:
  // Never destroyed through this interface.
  ~ReportClient() = default;
};

namespace details {

// The client, read under ReportClient::instanceMutex; null when none exists.
ReportClient* currentClient();

}  // namespace details

// Each of these is safe on any thread, with or without a client, and calls
// the client outside instanceMutex.

// With a client: its blacklist(text). Without: `text`; nothing is
// registered, so a client made later does not scrub it.
std::string safeBlacklist(const std::string& text);

// With a client: its filter(text). Without: `text` unchanged.
std::string safeFilter(const std::string& text);

// With a client: its addTag(key, value). Without: nothing.
// Not called by either program; kept beside safeBlacklist and safeFilter.
void safeAddTag(const std::string& key, const std::string& value);

}  // namespace sentry

#endif  // BRENIK_UTILS_REPORTCLIENT_H_
