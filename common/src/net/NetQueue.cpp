#include "net/NetQueue.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include "net/NetHandler.h"
#include "net/NetQueuePrivate.h"
#include "net/NetRequest.h"
#include "net/curlwrap.h"
#include "platform/platform.h"
#include "threadpool/set_thread_name.h"

namespace brenik {
namespace net {
namespace {

// Also bounds how long a new request can wait while transfers run: queue_add signals `wakeUp`,
// which does not interrupt a wait on the multi handle.
constexpr int MULTI_WAIT_MS = 1000;
constexpr auto IDLE_SLICE = std::chrono::seconds(30);
constexpr char NO_NETWORK_TEXT[] = "No network connection available";
constexpr char PINNING_REFUSED_TEXT[] =
    "NetQueue: failed to pin certificates... we are slightly less safe.";
constexpr char NO_TRANSFER_TEXT[] = "Could not set up the transfer";
constexpr char OPTION_REFUSED_TEXT[] =
    "Could not set up the transfer's security checks";
constexpr char NO_WORKER_TEXT[] = "Could not start the network worker";
// What libcurl says of a transfer whose write refused a chunk.
constexpr char WRITE_REFUSED_TEXT[] = "Failure writing output to destination";

// How a finished transfer is classified: its status, and the breadcrumb
// that names it (none for a transfer that got an HTTP answer).
struct Classification {
  RequestStatus status;
  std::string breadcrumb;
};

bool contains(const char* text, const char* part) {
  return std::string(text).find(part) != std::string::npos;
}

// The order of the tests matters, as the first match wins. A connect failure counts as timed out
// only when its text says so; a refused connection (result 7) falls through to the last line and
// becomes Failed, with the text and the number in its breadcrumb.
Classification classify(int result, long responseCode, const char* error) {
  constexpr char DNS[] = "NetQueue: Failed to contact DNS servers: ";
  constexpr char TIMED_OUT[] = "NetQueue: Action timed out: ";
  // Any HTTP answer lands here, so 399 is Success and 404 is Failed, in both cases with no
  // breadcrumb and, in conclude, an empty error text.
  if (result == CURLE_OK) {
    return {
        responseCode <= 399 ? RequestStatus::Success : RequestStatus::Failed,
        ""};
  }
  if (result == CURLE_COULDNT_RESOLVE_HOST) {
    return {RequestStatus::DnsFailure, DNS};
  }
  if (result == CURLE_COULDNT_CONNECT &&
      contains(error, "Connection timed out")) {
    return {RequestStatus::TimedOut, TIMED_OUT};
  }
  if (result == CURLE_OPERATION_TIMEDOUT) {
    return {RequestStatus::TimedOut, TIMED_OUT};
  }
  if (contains(error, "Could not contact DNS servers")) {
    return {RequestStatus::DnsFailure, DNS};
  }
  if (result == CURLE_WRITE_ERROR) {
    return {RequestStatus::Failed,
            "NetQueue: Action failed in handler write: "};
  }
  if (result == CURLE_ABORTED_BY_CALLBACK) {
    return {RequestStatus::Aborted, "NetQueue: Action aborted: "};
  }
  return {RequestStatus::Failed, "NetQueue: Action failed with result \"" +
                                     std::string(error) + "\" (" +
                                     std::to_string(result) + ") : "};
}

}  // namespace

// The first two members read the parameter that `settings` is moved from. Members are initialised
// in the order of their declaration, so both have to be declared before `settings`.
NetQueuePrivate::NetQueuePrivate(NetQueueSettings settings,
                                 std::vector<int> refusedOptions)
    : defaultUserAgent(settings.userAgent),
      networkState(settings.networkCheckSeconds),
      settings(std::move(settings)),
      refusedOptions(std::move(refusedOptions)) {
  logging::log(logging::Severity::Info, __FILE__, __LINE__)
      << "NetQueue: Setting up.";
}

NetQueuePrivate::~NetQueuePrivate() {
  logging::log(logging::Severity::Info, __FILE__, __LINE__)
      << "NetQueue: Initiating shutdown.";
  std::unique_lock<std::mutex> lock(mutex);
  // No worker means that no request is waiting: queue_add either starts one or completes the
  // request itself.
  if (!worker.joinable()) return;
  stopRequested = 1;
  wakeUp.notify_one();
  logging::log(logging::Severity::Info, __FILE__, __LINE__)
      << "NetQueue: Waiting for worker thread to finish...";
  // The worker needs the mutex to take what is still pending, so joining with the lock held would
  // never end.
  lock.unlock();
  worker.join();
  logging::log(logging::Severity::Info, __FILE__, __LINE__)
      << "NetQueue: Done.";
}

// Both answers are cached, so a machine that comes back online may be treated as offline until the
// answer expires. With the default of 30 seconds, an answer loaded at second 0 still holds at
// second 30 and is asked for again after that. No answer at all counts as offline and is not
// cached.
bool NetQueuePrivate::checkNetwork() {
  std::optional<bool> online =
      networkState.get_or_load_and_set([this]() -> std::optional<bool> {
        return settings.networkProbe ? settings.networkProbe()
                                     : platform::hasNetworkAccess();
      });
  return online.value_or(false);
}

// Takes over the record. The thread is created under the lock, so two callers cannot both find it
// missing and start two workers.
void NetQueuePrivate::queue_add(NetRequestInternal* record) {
  std::unique_lock<std::mutex> lock(mutex);
  pending.push_front(record);
  if (!worker.joinable()) {
    try {
      worker = std::thread(&NetQueuePrivate::thread_fn, this);
    } catch (const std::system_error& error) {
      // Without a worker nobody would ever take the record, so it completes
      // now. No worker has run yet and every earlier record went the same
      // way, so it is the only one waiting; the next request tries again.
      pending.pop_front();
      lock.unlock();
      BRENIK_BREADCRUMB(Error, Network)
          << "NetQueue: Failed to start worker thread: " << error.what();
      NetRequest& request = *record->request;
      request.status = RequestStatus::Failed;
      request.httpCode = 0;
      request.errorMessage = NO_WORKER_TEXT;
      complete(nullptr, record);
      return;
    }
  }
  wakeUp.notify_one();
}

void NetQueuePrivate::thread_fn() {
  utils::set_thread_name("NetQueue::thread_fn");
  BRENIK_BREADCRUMB(Info, Network) << "NetQueue: worker thread started.";
  // A null handle does not end the worker: start_action then fails each request with NoTransfer,
  // so its waiter still gets an outcome.
  void* multi = CurlWrap::multi_init();
  int running = 0;
  std::deque<NetRequestInternal*> parked;
  for (;;) {
    // Asked once per round, before take_next locks the mutex, so a slow probe does not hold up
    // callers of queue_add.
    const bool online = checkNetwork();
    // Fills every free slot; a park or a failed setup ends the round.
    for (int started = 0; running + settling + started < maxRunning; ++started) {
      SetupResult setup = take_next(multi, online, parked);
      if (setup.failure != SetupFailure::None) {
        fail_setup(setup.record, setup.failure);
      }
      if (!setup.started) break;
    }
    if (!parked.empty()) {
      std::lock_guard<std::mutex> lock(mutex);
      // The back of `pending` is where take_next takes from, so a parked request keeps its turn
      // ahead of those queued after it.
      pending.insert(pending.end(), parked.begin(), parked.end());
      parked.clear();
    }
    if (multi) {
      while (CurlWrap::multi_perform(multi, &running) ==
             CURLM_CALL_MULTI_PERFORM) {
      }
      // Only a poll wakes up when a handler settles a body.
      if (settling > 0) {
        // libcurl keeps a wakeup that arrives before the poll begins, so a body settled just
        // before this call does not wait out the full second.
        CurlWrap::multi_poll(multi, nullptr, 0, MULTI_WAIT_MS, nullptr);
      } else {
        CurlWrap::multi_wait(multi, nullptr, 0, MULTI_WAIT_MS, nullptr);
      }
      int left = 0;
      while (CURLMsg* message = CurlWrap::multi_info_read(multi, &left)) {
        handle_curl_msg(multi, message);
      }
      conclude_settled(multi);
    }
    // The order of the tests matters: wait_for_work may consume the stop flag, so it is asked only
    // when nothing runs or settles. Breaking off earlier would free the multi handle under live
    // transfers.
    if (running == 0 && settling == 0 && !wait_for_work()) break;
  }
  if (multi) CurlWrap::multi_cleanup(multi);
  std::lock_guard<std::mutex> lock(mutex);
  logging::log(logging::Severity::Info, __FILE__, __LINE__)
      << "NetQueue: Worker thread shutting down.";
}

// Takes at most one record, with the mutex held during start_action and park_action and thus
// during the handler's finish when offline. A failed record is handed back instead of being
// completed here, so that fail_setup can run without the lock.
NetQueuePrivate::SetupResult NetQueuePrivate::take_next(
    void* multi, bool online, std::deque<NetRequestInternal*>& parked) {
  std::lock_guard<std::mutex> lock(mutex);
  SetupResult result;
  if (pending.empty()) return result;
  NetRequestInternal* record = pending.back();
  pending.pop_back();
  if (online) {
    result.failure = start_action(multi, record);
    if (result.failure != SetupFailure::None) result.record = record;
    result.started = result.failure == SetupFailure::None;
  } else {
    park_action(record, parked);
  }
  return result;
}

// Pending work outranks a stop, which is how shutdown lets queued requests and retries finish. A
// stop that arrives during the wait returns true first; the next round finds nothing pending and
// returns false here.
bool NetQueuePrivate::wait_for_work() {
  std::unique_lock<std::mutex> lock(mutex);
  if (!pending.empty()) return true;
  if (stopRequested == 1) {
    stopRequested = 0;
    return false;
  }
  while (wakeUp.wait_for(lock, IDLE_SLICE) == std::cv_status::timeout) {
  }
  return true;
}

SetupFailure NetQueuePrivate::start_action(void* multi,
                                           NetRequestInternal* record) {
  logging::log(logging::Severity::Info, __FILE__, __LINE__)
      << "NetQueue: Starting net action " << record->request->getDescription();
  release_transfer(multi, record);
  record->errorBuffer[0] = '\0';
  record->errorReply = false;
  if (!multi) return SetupFailure::NoTransfer;
  SetupFailure failure = SetupFailure::None;
  void* easy = curl_init(record, failure);
  if (!easy) return failure;
  curl_set_queue_entry(easy, record);
  if (CurlWrap::multi_add_handle(multi, easy) != CURLM_OK) {
    return SetupFailure::NoTransfer;
  }
  return SetupFailure::None;
}

// Runs with the mutex held. The outcome is stored before finish so that the handler can see
// NoConnection and decide on it; a retry then clears it again.
void NetQueuePrivate::park_action(NetRequestInternal* record,
                                  std::deque<NetRequestInternal*>& parked) {
  NetRequest& request = *record->request;
  logging::log(logging::Severity::Info, __FILE__, __LINE__)
      << "NetQueue: No connection available for " << request.getDescription();
  request.status = RequestStatus::NoConnection;
  request.httpCode = 0;
  request.errorMessage = NO_NETWORK_TEXT;
  std::shared_ptr<NetHandler> handler = request.getHandler();
  if (handler && handler->finish(&request) == Retry) {
    request.resetOutcome();
    parked.push_front(record);
    return;
  }
  // No multi handle is needed: a waiting record has either never been started or had its transfer
  // released when it was queued for a retry.
  complete(nullptr, record);
}

void NetQueuePrivate::fail_setup(NetRequestInternal* record,
                                 SetupFailure failure) {
  NetRequest& request = *record->request;
  if (failure == SetupFailure::PinningRefused) {
    // Reported here, with the lock released: the report is itself a request,
    // possibly for this very queue.
    BRENIK_ERROR_EVENT(Error) << PINNING_REFUSED_TEXT;
    request.errorMessage = PINNING_REFUSED_TEXT;
  } else if (failure == SetupFailure::SecurityOptionRefused) {
    BRENIK_ERROR_EVENT(Error)
        << "NetQueue: libcurl refused " << record->refusedOption
        << ", so the transfer does not run: " << request.getDescription();
    request.errorMessage = OPTION_REFUSED_TEXT;
  } else {
    BRENIK_BREADCRUMB(Error, Network)
        << "NetQueue: Could not set up a transfer for "
        << request.getDescription();
    request.errorMessage = NO_TRANSFER_TEXT;
  }
  request.status = RequestStatus::Failed;
  request.httpCode = 0;
  // The transfer, if one was made, was never added to a multi handle.
  complete(nullptr, record);
}

void NetQueuePrivate::handle_curl_msg(void* multi, CURLMsg* message) {
  if (message->msg != CURLMSG_DONE) {
    BRENIK_BREADCRUMB(Error, Network) << "NetQueue: Unrecognized CURL message: "
                                      << static_cast<int>(message->msg);
    sentry::logMessage(sentry::details::Severity::Error, __FILE__, __LINE__)
        << "Unrecognized CURL message";
    return;
  }
  if (!message->easy_handle) {
    BRENIK_BREADCRUMB(Error, Network)
        << "NetQueue: CURL message handler called with no handle: "
        << static_cast<int>(message->msg);
    sentry::logMessage(sentry::details::Severity::Error, __FILE__, __LINE__)
        << "CURL message handler called with no handle";
    return;
  }
  NetRequestInternal* record = nullptr;
  CurlWrap::easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &record);
  // Copied now because libcurl's message does not outlive later calls on the multi handle, while
  // conclude may run many rounds from here.
  record->transferResult = message->data.result;
  ++settling;
  std::shared_ptr<NetHandler> handler = record->request->getHandler();
  // Has to be called exactly once per attempt. Without the call `settling` stays above zero and
  // the worker cannot end; a second call would list a record that may already be deleted.
  BodySettled settled = [this, multi, record](bool written) {
    body_settled(multi, record, written);
  };
  if (handler) {
    handler->settle(record->request.get(), std::move(settled));
  } else {
    settled(true);
  }
}

void NetQueuePrivate::body_settled(void* multi, NetRequestInternal* record,
                                   bool written) {
  std::lock_guard<std::mutex> lock(settledMutex);
  record->written = written;
  settledRecords.push_back(record);
  // Under the lock: the worker, once it took the record, may end and free
  // the multi handle.
  CurlWrap::multi_wakeup(multi);
}

// Swapping the list out keeps `settledMutex` free while conclude runs handler code, so other
// threads can report their bodies meanwhile.
void NetQueuePrivate::conclude_settled(void* multi) {
  std::vector<NetRequestInternal*> ready;
  {
    std::lock_guard<std::mutex> lock(settledMutex);
    ready.swap(settledRecords);
  }
  for (NetRequestInternal* record : ready) {
    --settling;
    conclude(multi, record);
  }
}

void NetQueuePrivate::conclude(void* multi, NetRequestInternal* record) {
  void* easy = record->easyHandle;
  int result = record->transferResult;
  if (record->errorReply && result == CURLE_WRITE_ERROR) {
    // Ended by the queue at an error reply's body: the attempt is that
    // reply, as if its body had been read to the end.
    result = CURLE_OK;
  }
  if (!record->written && result == CURLE_OK) {
    // As libcurl ends a transfer whose write refused a chunk.
    result = CURLE_WRITE_ERROR;
    std::snprintf(record->errorBuffer, sizeof record->errorBuffer, "%s",
                  WRITE_REFUSED_TEXT);
  }
  std::shared_ptr<NetRequest> request = record->request;
  std::shared_ptr<NetHandler> handler = request->getHandler();
  const std::string host = request->getHost();
  const std::string description = request->getDescription();

  const char* ip = nullptr;
  if (CurlWrap::easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK &&
      ip && *ip) {
    logging::log(logging::Severity::Info, __FILE__, __LINE__)
        << "NetQueue: Primary ip: " << ip << ", Host: " << host;
  } else {
    BRENIK_BREADCRUMB(Error, Network)
        << "NetQueue: No ip address available. Error code " << result
        << ", Host: " << host;
  }
  long responseCode = 0;
  CurlWrap::easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &responseCode);

  const char* error = result == CURLE_OK ? "" : record->errorBuffer;
  Classification outcome = classify(result, responseCode, error);
  if (!outcome.breadcrumb.empty()) {
    BRENIK_BREADCRUMB(Info, Network) << outcome.breadcrumb << description;
  }
  request->httpCode = static_cast<std::int32_t>(responseCode);
  request->status = outcome.status;
  request->errorMessage = error;
  logging::log(logging::Severity::Info, __FILE__, __LINE__)
      << "NetQueue: Action finished: " << description;

  if (handler) {
    switch (handler->finish(request.get())) {
      case Done:
        BRENIK_BREADCRUMB(Info, Network)
            << "NetQueue: Action finalized: " << description;
        request->status = RequestStatus::Success;
        break;
      case Failed:
        BRENIK_BREADCRUMB(Info, Network)
            << "NetQueue: Action failed in finalization: " << description;
        request->status = RequestStatus::Failed;
        break;
      case Retry: {
        std::lock_guard<std::mutex> lock(mutex);
        BRENIK_BREADCRUMB(Info, Network)
            << "NetQueue: Action should retry: " << description;
        request->resetOutcome();
        release_transfer(multi, record);
        pending.push_front(record);
        return;
      }
      default:
        break;
    }
  }
  complete(multi, record);
}

// libcurl wants a handle removed from its multi before cleanup, and it reads the header list
// without copying it, so the list is freed after the handle. Nulled pointers make a repeated call
// harmless, and the zero offset lets a retry send its upload from the start.
void NetQueuePrivate::release_transfer(void* multi,
                                       NetRequestInternal* record) {
  record->uploadOffset = 0;
  if (record->easyHandle) {
    if (multi) CurlWrap::multi_remove_handle(multi, record->easyHandle);
    CurlWrap::easy_cleanup(record->easyHandle);
    record->easyHandle = nullptr;
  }
  if (record->headerList) {
    CurlWrap::slist_free_all(record->headerList);
    record->headerList = nullptr;
  }
}

// The promise comes last because its waiter may act at once: by then the transfer is released and
// the record gone. The local pointer keeps the request alive until set_value returns, even if its
// owner has let go of it.
void NetQueuePrivate::complete(void* multi, NetRequestInternal* record) {
  release_transfer(multi, record);
  std::shared_ptr<NetRequest> request = std::move(record->request);
  delete record;
  request->completion.set_value();
}

NetQueue::NetQueue() : NetQueue(NetQueueSettings()) {}

NetQueue::NetQueue(const std::string& userAgent)
    : NetQueue([&userAgent] {
        NetQueueSettings settings;
        settings.userAgent = userAgent;
        return settings;
      }()) {}

NetQueue::NetQueue(NetQueueSettings settings)
    : NetQueue(std::make_unique<NetQueuePrivate>(std::move(settings))) {}

NetQueue::NetQueue(std::unique_ptr<NetQueuePrivate> d) : d(std::move(d)) {}

// Defined here because NetQueuePrivate is incomplete in the public header. Destroying it joins the
// worker.
NetQueue::~NetQueue() = default;

void NetQueue::queue_action(std::shared_ptr<NetRequest> request) {
  d->queue_add(new NetRequestInternal(std::move(request)));
}

}  // namespace net
}  // namespace brenik
