// One HTTP exchange: what to send, who receives the answer, and the outcome
// the request queue records once it is done with it.

#ifndef BRENIK_NET_NETREQUEST_H_
#define BRENIK_NET_NETREQUEST_H_

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brenik {
namespace net {

class NetHandler;

enum class RequestMethod : std::int32_t {
  Get = 0,
  Post = 1,    // uploads `body`
  Put = 2,     // uploads `body`
  Delete = 3,  // no upload
};

// The outcome class of a request. Callers treat only Success as success.
enum class RequestStatus : std::int32_t {
  None = 0,          // no outcome yet (new, or reset for a retry)
  Success = 1,       // HTTP code at most 399, or the handler accepted it
  Failed = 2,        // any other failure, or the handler rejected it
  TimedOut = 3,      // out of time, or the connection attempt timed out
  NoConnection = 4,  // no network: the transfer was never started
  DnsFailure = 5,    // the host name was not resolved
  Aborted = 6,       // stopped through `abort`
};

// Lifecycle: create with std::make_shared, set the request fields and the
// handler, and hand a copy of the pointer to the queue, once (the completion
// promise can be fulfilled only once). Until `completion` is fulfilled the
// caller touches only `abort` and the completion future; the queue's worker
// owns the outcome fields and publishes them by fulfilling `completion`.
class NetRequest {
 public:
  // `httpCode` before any outcome is recorded.
  static constexpr std::int32_t NO_HTTP_CODE = -100;

  // Copies the URL and takes the host from it: for an http or https URL the
  // text after the scheme and an optional user part ending in "@" (which
  // may not hold a ":"), up to the first "/" or ":"; empty for any other
  // URL.
  explicit NetRequest(const std::string& url);
  NetRequest(const NetRequest&) = delete;
  NetRequest& operator=(const NetRequest&) = delete;
  ~NetRequest();

  void setHandler(std::shared_ptr<NetHandler> handler);
  std::shared_ptr<NetHandler> getHandler() const;
  const std::string& getHost() const;
  // What log lines call the request: `host` when `describeByHost` is set,
  // otherwise `url`.
  const std::string& getDescription() const;
  // Inserts or overwrites the "Content-Type" header.
  void setContentType(const std::string& type);
  // Each header with a non-empty key and value as "key:value\n", then an
  // empty line, then the body.
  // Not called by either program; kept for reading a request while debugging.
  std::string debugGetRequestString() const;
  // Back to "no outcome": status None, httpCode NO_HTTP_CODE, no error text
  // and no response headers. The queue does this before each retry.
  void resetOutcome();

  // What to send.
  std::string url;
  std::string host;
  std::string userAgent;  // empty: the queue's default
  std::string body;       // sent by Post and Put; its size is announced
  std::map<std::string, std::string> headers;  // case-sensitive keys
  RequestMethod method = RequestMethod::Get;
  // Set to 1, from any thread, to stop the transfer at its next progress
  // report.
  std::atomic<std::int32_t> abort{0};
  // Name to value, sent for `host` as cookies without an expiry time.
  std::map<std::string, std::string> cookies;
  // Base64 SHA-256 hashes of accepted server public keys; any key turns on
  // public-key pinning.
  std::vector<std::string> pinnedKeys;
  std::shared_ptr<NetHandler> handler;
  std::int64_t timeoutMs = 0;   // whole transfer; 0: no limit
  std::int64_t resumeFrom = 0;  // download offset; used when above 0
  bool describeByHost = false;

  // The outcome of the last attempt.
  RequestStatus status = RequestStatus::None;
  std::int32_t httpCode = NO_HTTP_CODE;  // 0: no response received
  std::string errorMessage;
  // Keys as received (case kept), values as received after the colon.
  std::map<std::string, std::string> responseHeaders;
  std::promise<void> completion;  // fulfilled once, when the queue is done
};

}  // namespace net
}  // namespace brenik

#endif  // BRENIK_NET_NETREQUEST_H_
