// The crash-report client and the one pointer through which it is reached.
//
// The client keeps one current event. Every breadcrumb statement appends a
// breadcrumb to it (the last 300 are kept, across events); every event
// statement turns its text into an error event: a new identity, a culprit
// and a message, and the whole event (breadcrumbs and tags included) as
// JSON in a report request, queued on the client's own request queue
// without waiting. Texts are scrubbed before they are stored: every string
// registered with the scrub list (folders of the user's machine) is
// replaced by "...".
//
// The process has at most one client, created by the entry point and
// reached through SentryClient::instance (utils/ReportClient.h says how).

#ifndef BRENIK_UTILS_SENTRYAPI_H_
#define BRENIK_UTILS_SENTRYAPI_H_

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/NetQueue.h"
#include "reflection/JsonParseContext.h"
#include "utils/SentryBackoff.h"
#include "utils/SentryBreadCrumbRecord.h"
#include "utils/ReportClient.h"
#include "utils/SentryMessage.h"

namespace brenik {
namespace net {
class NetRequest;
}  // namespace net
}  // namespace brenik

namespace sentry {

namespace testing {
class SentryClientPeer;
}  // namespace testing

namespace details {

// Where reports go. Sending is enabled exactly when the four parts are all
// non-empty.
struct Configuration {
  Configuration(std::string scheme, std::string publicKey, std::string host,
                std::string projectId);

  std::string scheme;
  std::string publicKey;
  std::string host;  // may carry a port: "host:port"
  std::string projectId;
  std::string baseUrl;   // scheme "://" host
  std::string storeUrl;  // baseUrl "/api/" projectId "/store/"
  bool enabled;
};

// How long queued reports may still take when the process exits.
inline constexpr std::chrono::milliseconds EXIT_GRACE{2000};

// What the client's delivery is built from. The defaults are the program's;
// tests point the queue at the certificate authority of their local service,
// drive the back-off with their own clock and shorten the exit.
struct SentryClientSettings {
  brenik::net::NetQueueSettings queue;
  MillisClock clock;  // empty: the wall clock
  std::chrono::milliseconds exitGrace = EXIT_GRACE;
};

// `text` with each occurrence of a non-empty `from` replaced by `to`,
// searching on after each inserted `to`; `text` itself when `from` is
// empty.
std::string replaceAll(const std::string& text, const std::string& from,
                       const std::string& to);

// replaceAll of every entry of `list`, in list order, by `replacement`.
std::string filterBlacklistedString(const std::string& text,
                                    const std::vector<std::string>& list,
                                    const std::string& replacement);

// The source location that an event text names: the text between the last
// ": " before its first "]" and that "]" ("Foo(12)" for a log line of
// Foo(12)); empty when there is none.
std::string culpritOf(const std::string& text);

// The message of an event whose scrubbed text is `scrubbed`: the culprit, a
// blank and what follows "] " in the text; the text itself (the culprit
// when it is empty) when nothing follows a "]".
std::string eventMessage(const std::string& scrubbed,
                         const std::string& culprit);

}  // namespace details

// Not copied, never destroyed in the program (tests destroy theirs: that
// waits for every queued report). Every operation is safe on any thread.
class SentryClient final : public ReportClient {
 public:
  // Reports of `release` ("launcher-bootstrap@" version) to the project
  // `projectId` at `host`, signed with `publicKey`, over HTTPS.
  SentryClient(const std::string& release, const std::string& host,
               const std::string& projectId, const std::string& publicKey);
  SentryClient(const std::string& release, const std::string& host,
               const std::string& projectId, const std::string& publicKey,
               details::SentryClientSettings settings);
  SentryClient(const SentryClient&) = delete;
  SentryClient& operator=(const SentryClient&) = delete;
  // Waits for every queued report, then releases everything.
  ~SentryClient();

  // Scrubs the record's message and appends the record to the current
  // event.
  void addBreadCrumb(details::SentryBreadCrumb&& breadCrumb) override;
  // Turns `text` into an error event and queues its report; does not wait.
  // Nothing is sent while the configuration is incomplete, the back-off is
  // in force or delivery has stopped.
  void captureError(const std::string& text) override;
  // Does nothing. Not called by either program: failures are reported
  // through captureError.
  void captureException(const std::string& text);
  // Adds the tag [key, value] to the current event; empty keys or values
  // are dropped.
  void addTag(const std::string& key, const std::string& value) override;
  // `text` with every entry of the scrub list replaced by "...".
  std::string filter(const std::string& text) override;
  // Registers `text` (unless shorter than 4 characters or registered
  // already) and its form with every backslash doubled with the scrub list;
  // returns a copy of `text`.
  std::string blacklist(const std::string& text) override;

  // Waits up to `timeout` for every report queued so far to complete; true
  // when all did.
  // Not called by either program, which let the last reports go at exit.
  bool flush(std::chrono::milliseconds timeout);
  // Gives queued reports up to `grace` to complete, stops the rest and ends
  // the queue's worker; later events are dropped. Later calls do nothing.
  void stopDelivery(std::chrono::milliseconds grace);
  // stopDelivery with the settings' exit grace. Runs at process exit for the
  // client in `instance`, before the objects the worker uses are destroyed.
  void stopDeliveryForExit() { stopDelivery(exitGrace); }

  const details::Configuration& getConfiguration() const {
    return configuration;
  }

 private:
  friend class testing::SentryClientPeer;

  struct PendingReport {
    std::shared_ptr<brenik::net::NetRequest> request;
    std::shared_future<void> done;
  };

  // Queues `request` unless delivery has stopped.
  void deliver(std::shared_ptr<brenik::net::NetRequest> request);

  const details::Configuration configuration;
  const std::chrono::milliseconds exitGrace;
  // Null once delivery has stopped. Guarded by deliveryMutex.
  std::unique_ptr<brenik::net::NetQueue> netQueue;
  details::Backoff backoff;
  details::SentryMessage currentEvent;  // guarded by messageMutex
  std::mutex messageMutex;
  std::vector<std::string> blacklistedStrings;  // guarded by blacklistMutex
  std::mutex blacklistMutex;
  // Reports queued and perhaps not yet complete. Guarded by deliveryMutex.
  std::vector<PendingReport> pendingReports;
  std::mutex deliveryMutex;
};

// Reports the errors that reading the JSON document `name` left in
// `context`. Unknown keys are logged as warnings with a breadcrumb and are
// no failure. Every other error is logged as an error, the first `budget`
// of them with a breadcrumb; if there was any, one event "Failed json
// parsing" is sent. Returns whether the read succeeded.
// Not called by either program; kept for readers of JSON that report what
// failed.
bool reportParseErrors(reflection::json::ParseRootContext& context,
                       const std::string& name, unsigned int budget);

}  // namespace sentry

#endif  // BRENIK_UTILS_SENTRYAPI_H_
