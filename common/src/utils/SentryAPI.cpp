/*
 * Turns log texts into crash-report events and delivers them through a request queue owned by the
 * client. captureError checks configuration and back-off, scrubs the text, rewrites the one shared
 * event, serialises it and passes the request to deliver, which records it as pending and queues
 * it. The event, the scrub list and the delivery state each have their own mutex, and captureError
 * takes these one after another. Delivery ends once the queue pointer has been moved out, by
 * stopDelivery or the destructor.
 */
#include "utils/SentryAPI.h"

#include <cstdlib>
#include <utility>

#include <json/writer.h>

#include "logging/Internal.h"
#include "net/NetRequest.h"
#include "net/curlwrap.h"
#include "reflection/ToJson.h"
#include "reflection/TypeInfo.h"
#include "utils/SentryHandler.h"
#include "utils/SentryLogger.h"

namespace sentry {

namespace {

using brenik::net::NetQueue;
using brenik::net::NetRequest;

constexpr char SCRUBBED[] = "...";
// Replacing a text of one to three characters wherever it occurs would garble reports, so
// blacklist does not register such texts, nor the empty one.
constexpr std::size_t MIN_SCRUBBED_LENGTH = 4;

std::once_flag exitStopRegistered;

void stopDeliveryAtExit() {
  // The one implementation in the program; a test may install another.
  if (auto* client = dynamic_cast<SentryClient*>(details::currentClient())) {
    client->stopDeliveryForExit();
  }
}

// The client is never destroyed, so its worker would otherwise go on
// running while static objects are destroyed at exit. Exit handlers run in
// the reverse order of their registration, so the stop registered here runs
// before the teardown of everything that existed when the first report was
// queued, libcurl included: its initialisation, made here at the latest,
// registers that teardown. (A queue whose worker started before libcurl
// was initialised never calls libcurl.)
void stopDeliveryBeforeExit() {
  // However many reports are queued, the handler is registered once; if the lambda throws, the
  // flag stays unset and the next report tries again.
  std::call_once(exitStopRegistered, [] {
    brenik::net::initialize();
    std::atexit(stopDeliveryAtExit);
  });
}

}  // namespace

namespace details {

// The parameters are moved from first, so the URLs and `enabled` must read the members through
// this->. That relies on the four parts being declared before them.
Configuration::Configuration(std::string scheme, std::string publicKey,
                             std::string host, std::string projectId)
    : scheme(std::move(scheme)),
      publicKey(std::move(publicKey)),
      host(std::move(host)),
      projectId(std::move(projectId)),
      baseUrl(this->scheme + "://" + this->host),
      storeUrl(baseUrl + "/api/" + this->projectId + "/store/"),
      enabled(!this->scheme.empty() && !this->publicKey.empty() &&
              !this->host.empty() && !this->projectId.empty()) {}

std::string replaceAll(const std::string& text, const std::string& from,
                       const std::string& to) {
  // An empty `from` would match at every position and the loop below would not end.
  if (from.empty()) return text;
  std::string result = text;
  // The search resumes after the inserted text. Without that, doubling backslashes, as blacklist
  // does, would keep matching its own output.
  for (std::size_t at = result.find(from); at != std::string::npos;
       at = result.find(from, at + to.size())) {
    result.replace(at, from.size(), to);
  }
  return result;
}

std::string filterBlacklistedString(const std::string& text,
                                    const std::vector<std::string>& list,
                                    const std::string& replacement) {
  std::string result = text;
  for (const std::string& entry : list) {
    result = replaceAll(result, entry, replacement);
  }
  return result;
}

// For "[Error: Foo(12)] boom" the "]" is at 15 and the last ": " before it at 6, so the 7
// characters from 8 on, "Foo(12)", are returned. An empty name between the two counts as none.
std::string culpritOf(const std::string& text) {
  const std::size_t close = text.find(']');
  if (close == std::string::npos) return std::string();
  const std::size_t separator = text.rfind(": ", close);
  if (separator == std::string::npos || separator + 2 >= close) {
    return std::string();
  }
  return text.substr(separator + 2, close - separator - 2);
}

// With "[Error: Foo(12)] boom" and the culprit "Foo(12)", the rest starts at 17 and the result is
// "Foo(12) boom".
std::string eventMessage(const std::string& scrubbed,
                         const std::string& culprit) {
  const std::string start = scrubbed.empty() ? culprit : scrubbed;
  const std::size_t close = scrubbed.find(']');
  // What follows the blank after the "]".
  if (close == std::string::npos || close + 2 >= scrubbed.size()) return start;
  return culprit + " " + scrubbed.substr(close + 2);
}

}  // namespace details

SentryClient::SentryClient(const std::string& release, const std::string& host,
                           const std::string& projectId,
                           const std::string& publicKey)
    : SentryClient(release, host, projectId, publicKey,
                   details::SentryClientSettings()) {}

SentryClient::SentryClient(const std::string& release, const std::string& host,
                           const std::string& projectId,
                           const std::string& publicKey,
                           details::SentryClientSettings settings)
    : configuration("https", publicKey, host, projectId),
      exitGrace(settings.exitGrace),
      netQueue(std::make_unique<NetQueue>(std::move(settings.queue))),
      backoff(std::move(settings.clock)) {
  details::registerTypes();
  currentEvent.release = release;
}

SentryClient::~SentryClient() {
  // Requests are given a pointer to `backoff`, which is declared after netQueue and so would be
  // destroyed before it. Moving the queue out and ending it here keeps `backoff` alive until the
  // requests are finished.
  std::unique_ptr<NetQueue> queue;
  {
    std::lock_guard<std::mutex> lock(deliveryMutex);
    queue = std::move(netQueue);
  }
  // Waits for every queued report; the other members go after it.
  queue.reset();
}

void SentryClient::addBreadCrumb(details::SentryBreadCrumb&& breadCrumb) {
  // Scrubbing takes blacklistMutex, so it is done before messageMutex is locked and the two are
  // not nested.
  std::string scrubbed = filter(breadCrumb.message);
  std::lock_guard<std::mutex> lock(messageMutex);
  breadCrumb.message = std::move(scrubbed);
  currentEvent.addBreadCrumb(std::move(breadCrumb));
}

void SentryClient::captureError(const std::string& text) {
  if (!configuration.enabled) return;
  if (backoff.shouldBackoff()) return;
  std::shared_ptr<NetRequest> request = details::makeReportRequest(
      configuration.storeUrl, configuration.publicKey, &backoff);
  const std::string scrubbed = filter(text);
  // Taken before scrubbing: a source location is never a user's folder.
  const std::string culprit = details::culpritOf(text);
  const std::string message = details::eventMessage(scrubbed, culprit);
  {
    // Reset, filling and serialising share one critical section; otherwise another thread's
    // culprit, message or breadcrumb could get into this report halfway.
    std::lock_guard<std::mutex> lock(messageMutex);
    currentEvent.resetAsNewEvent();
    currentEvent.culprit = culprit;
    currentEvent.message = message;
    const Json::Value body = reflection::json::serialize(
        reflection::TypeInfo::getMutable<details::SentryMessage>(),
        &currentEvent);
    request->body = Json::writeString(Json::StreamWriterBuilder(), body);
  }
  deliver(std::move(request));
}

void SentryClient::captureException(const std::string&) {}

void SentryClient::addTag(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(messageMutex);
  currentEvent.addTag(key, value);
}

std::string SentryClient::filter(const std::string& text) {
  std::lock_guard<std::mutex> lock(blacklistMutex);
  return details::filterBlacklistedString(text, blacklistedStrings, SCRUBBED);
}

std::string SentryClient::blacklist(const std::string& text) {
  if (text.size() < MIN_SCRUBBED_LENGTH) return text;
  std::lock_guard<std::mutex> lock(blacklistMutex);
  for (const std::string& entry : blacklistedStrings) {
    if (entry == text) return text;
  }
  blacklistedStrings.push_back(text);
  // The form the text takes inside escaped strings.
  const std::string doubled = details::replaceAll(text, "\\", "\\\\");
  // A text without backslashes equals its doubled form and is not entered a second time.
  if (doubled != text) blacklistedStrings.push_back(doubled);
  logging::log(logging::Severity::Debug, __FILE__, __LINE__)
      << "The string '" << text << "' was added to the logging blacklist";
  return text;
}

bool SentryClient::flush(std::chrono::milliseconds timeout) {
  std::vector<std::shared_future<void>> waiting;
  {
    // The futures are copied so that the waiting happens without the lock and other threads can go
    // on queueing; reports they add later are not waited for.
    std::lock_guard<std::mutex> lock(deliveryMutex);
    for (const PendingReport& report : pendingReports) {
      waiting.push_back(report.done);
    }
  }
  // One deadline covers all reports, so the timeout bounds the whole call and not each wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool all = true;
  for (const std::shared_future<void>& done : waiting) {
    // The wait stands left of && so that every report is still checked after one has failed to
    // complete.
    all = done.wait_until(deadline) == std::future_status::ready && all;
  }
  return all;
}

void SentryClient::stopDelivery(std::chrono::milliseconds grace) {
  std::unique_ptr<NetQueue> queue;
  std::vector<PendingReport> pending;
  {
    std::lock_guard<std::mutex> lock(deliveryMutex);
    // Taking the queue and the pending list together makes this call their sole owner: a later
    // call finds no queue and returns, and deliver drops its request.
    queue = std::move(netQueue);
    pending.swap(pendingReports);
  }
  if (!queue) return;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (PendingReport& report : pending) {
    // The deadline is shared: with a grace of 2000 ms, a first report that takes 1500 leaves 500
    // for the others.
    if (report.done.wait_until(deadline) != std::future_status::ready) {
      // The transfer stops at its next progress report.
      report.request->abort.exchange(1);
    }
  }
  // Ending the queue waits for its reports, so the late ones must have been told to abort before
  // this.
  queue.reset();
}

void SentryClient::deliver(std::shared_ptr<NetRequest> request) {
  stopDeliveryBeforeExit();
  std::lock_guard<std::mutex> lock(deliveryMutex);
  if (!netQueue) return;
  // Completed reports are dropped on each delivery, which keeps the list from growing for the life
  // of the process. A wait of zero seconds only polls.
  std::vector<PendingReport> stillPending;
  for (PendingReport& report : pendingReports) {
    if (report.done.wait_for(std::chrono::seconds(0)) !=
        std::future_status::ready) {
      stillPending.push_back(std::move(report));
    }
  }
  pendingReports.swap(stillPending);
  // Recorded before queueing, while `request` is still valid; the next line moves it away. share()
  // makes the future copyable, as flush needs.
  pendingReports.push_back({request, request->completion.get_future().share()});
  // Still under deliveryMutex, so stopDelivery cannot take the queue between the null test and
  // this call.
  netQueue->queue_action(std::move(request));
}

// With a budget of 1 and an unknown key followed by two other errors, the key gives a warning, the
// first error a breadcrumb and the second just a log line; unknown keys use up no budget.
bool reportParseErrors(reflection::json::ParseRootContext& context,
                       const std::string& name, unsigned int budget) {
  if (!context.hasErrors()) return true;
  bool failed = false;
  for (const auto& [location, message] : context.getErrors()) {
    const std::string text = name + ": " + location + ": " + message;
    if (message == reflection::json::ParseContext::UNKNOWN_KEY) {
      BRENIK_BREADCRUMB(Warning, Parsing) << text;
      continue;
    }
    failed = true;
    if (budget > 0) {
      --budget;
      BRENIK_BREADCRUMB(Error, Parsing) << text;
    } else {
      logging::log(logging::Severity::Error, __FILE__, __LINE__) << text;
    }
  }
  if (!failed) return true;
  // Sent after the loop, so the breadcrumbs of the individual errors come before the event.
  sentry::logMessage(details::Severity::Error, __FILE__, __LINE__)
      << "Failed json parsing";
  return false;
}

}  // namespace sentry
