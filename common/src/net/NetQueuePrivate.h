// Inside the request queue: the worker's state and its record of each
// request. Only the queue's own sources include this header.

#ifndef BRENIK_NET_NETQUEUEPRIVATE_H_
#define BRENIK_NET_NETQUEUEPRIVATE_H_

#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logging/Internal.h"
#include "net/CachedVariable.h"
#include "net/NetQueue.h"
#include "utils/SentryLogger.h"

namespace brenik {
namespace net {

class NetRequest;

// The queue's record of one request, from queue_action to completion. The
// transfer fields belong to the current attempt and are null between
// attempts.
struct NetRequestInternal {
  explicit NetRequestInternal(std::shared_ptr<NetRequest> request)
      : request(std::move(request)) {}
  NetRequestInternal(const NetRequestInternal&) = delete;
  NetRequestInternal& operator=(const NetRequestInternal&) = delete;

  std::shared_ptr<NetRequest> request;  // alive until completion
  std::uint64_t uploadOffset = 0;       // next byte of the body to send
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // The libcurl name of the security option refused while setting up the
  // current attempt; null when none was.
  const char* refusedOption = nullptr;
  void* easyHandle = nullptr;
  curl_slist* headerList = nullptr;
  // Set when the transfer ended: libcurl's result, and whether the handler
  // settled the body without a failure.
  int transferResult = CURLE_OK;
  bool written = true;
  // Set when the current attempt's reply had an HTTP status of 400 or more
  // as its body began: the queue ended the transfer there, unwritten.
  bool errorReply = false;
};

// Why an attempt could not be set up. Such an attempt never starts: the
// request completes as Failed once the queue's lock is released.
enum class SetupFailure {
  None,
  NoTransfer,      // libcurl gave no handle, or would not take it
  PinningRefused,  // the pinned keys were not accepted: never run unpinned
  // libcurl refused a protocol limit, peer or host verification or the CA
  // bundle: never run with weaker checks than asked for.
  SecurityOptionRefused,
};

class NetQueuePrivate {
 public:
  // `refusedOptions`: libcurl option numbers (CURLoption values) of security
  // options to treat as refused, as a libcurl built without them would
  // refuse them. Empty in the program.
  explicit NetQueuePrivate(NetQueueSettings settings = NetQueueSettings(),
                           std::vector<int> refusedOptions = {});
  NetQueuePrivate(const NetQueuePrivate&) = delete;
  NetQueuePrivate& operator=(const NetQueuePrivate&) = delete;
  // Waits for every queued and running request, then joins the worker.
  virtual ~NetQueuePrivate();

  // Whether transfers may start, asked of the probe at most once per
  // networkCheckSeconds. Worker thread only.
  virtual bool checkNetwork();

  // Puts a record in line, starting the worker when none runs yet. When the
  // worker cannot be started the record is completed as Failed at once.
  void queue_add(NetRequestInternal* record);

 private:
  // A record whose attempt could not be set up, to be failed once the lock
  // is released.
  struct SetupResult {
    NetRequestInternal* record = nullptr;
    SetupFailure failure = SetupFailure::None;
    bool started = false;
  };

  void thread_fn();
  // Takes the oldest pending record, if any, and starts or parks it, under
  // `mutex`.
  SetupResult take_next(void* multi, bool online,
                        std::deque<NetRequestInternal*>& parked);
  SetupFailure start_action(void* multi, NetRequestInternal* record);
  void park_action(NetRequestInternal* record,
                   std::deque<NetRequestInternal*>& parked);
  // Reports and completes an attempt that never started; without `mutex`.
  void fail_setup(NetRequestInternal* record, SetupFailure failure);
  // Waits while there is nothing to do; false once the worker should leave.
  bool wait_for_work();
  // Asks the handler of an ended transfer to settle its body.
  void handle_curl_msg(void* multi, CURLMsg* message);
  // Called by a handler, on any thread, once it settled the body.
  void body_settled(void* multi, NetRequestInternal* record, bool written);
  // Concludes the attempts whose bodies were settled since the last call.
  void conclude_settled(void* multi);
  // Reads the outcome of a settled attempt and asks its handler what next.
  void conclude(void* multi, NetRequestInternal* record);
  // Detaches and frees the record's transfer, if any.
  static void release_transfer(void* multi, NetRequestInternal* record);
  // Frees the record and fulfils the request's promise, last of all.
  static void complete(void* multi, NetRequestInternal* record);

  // Transfer configuration (curl_init.cpp).
  void* curl_init(NetRequestInternal* record, SetupFailure& failure);
  // Sets the protocol limits, peer and host verification, the CA bundle
  // and the pinned keys on `easy`; the first refusal ends it.
  SetupFailure setSecurityOptions(void* easy, NetRequestInternal* record);
  const char* resolveUserAgent(NetRequestInternal* record);
  void curl_set_queue_entry(void* easy, NetRequestInternal* record);

  std::mutex mutex;  // guards pending, stopRequested and starting worker
  std::thread worker;
  std::uint32_t stopRequested = 0;
  // Producers and retries push at the front; the worker takes from the back.
  std::deque<NetRequestInternal*> pending;
  std::condition_variable wakeUp;
  // Attempts whose transfer ended and whose body the handler has not yet
  // settled. Worker thread only.
  int settling = 0;
  std::mutex settledMutex;  // guards settledRecords
  std::vector<NetRequestInternal*> settledRecords;
  // Transfers at once, those settling included.
  const int maxRunning = 6;
  const std::string defaultUserAgent;
  util::CachedVariable<bool> networkState;
  const NetQueueSettings settings;
  const std::vector<int> refusedOptions;
};

}  // namespace net
}  // namespace brenik

#endif  // BRENIK_NET_NETQUEUEPRIVATE_H_
