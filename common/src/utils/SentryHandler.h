// Delivery of one error report: the POST request to the service's store
// endpoint and the handler that reads the reply on the queue's worker.
//
// A reply of 429 or 503 starts the back-off, for the seconds its
// "retry-after" header gives (60 when it gives none). Every line written
// here is a plain log line, never a report: a failing report must not
// produce another one. Reports are never retried.

#ifndef BRENIK_UTILS_SENTRYHANDLER_H_
#define BRENIK_UTILS_SENTRYHANDLER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "net/BodyLimit.h"
#include "net/NetHandler.h"
#include "net/NetRequest.h"
#include "utils/SentryBackoff.h"

namespace sentry {
namespace details {

// Back-off after a rate-limiting reply that names no usable time.
inline constexpr long long DEFAULT_BACKOFF_SECONDS = 60;
// The longest back-off a reply can ask for: a day. Longer, infinite or
// overflowing values are cut to it; negative ones count as 0.
inline constexpr long long MAX_BACKOFF_SECONDS = 24 * 60 * 60;

// "Sentry sentry_version=7, sentry_key=" publicKey ", sentry_client="
// clientName. No time stamp, no secret key.
std::string createAuthHeader(const std::string& publicKey,
                             const std::string& clientName);

// The back-off that a rate-limiting reply with these response headers asks
// for, in whole seconds. Only the key "retry-after", spelt exactly so, is
// read; its value is read as a decimal number the way atof reads it (so an
// HTTP date gives 0), kept within [0, MAX_BACKOFF_SECONDS] and rounded half
// up. An absent key, an empty value or a value that is not a number gives
// DEFAULT_BACKOFF_SECONDS.
long long retryAfterSeconds(const std::map<std::string, std::string>& headers);

// A report request for `storeUrl`, without its body: POST, JSON content,
// 20 s time limit, the client's user agent and authentication header, and a
// fresh SentryHandler on `backoff`.
std::shared_ptr<brenik::net::NetRequest> makeReportRequest(
    const std::string& storeUrl, const std::string& publicKey,
    Backoff* backoff);

// The most reply a report may get: a real one is an id of a few dozen bytes.
inline constexpr std::uint64_t MAX_REPLY_BYTES = std::uint64_t{1} << 20;

// Reads the reply to one report. `backoff` must outlive every call.
// A reply body past MAX_REPLY_BYTES stops the transfer and fails the report.
class SentryHandler : public brenik::net::NetHandler {
 public:
  explicit SentryHandler(Backoff* backoff);

  // Failed for every reply that is not a success (starting the back-off
  // for 429 and 503) and for a success whose body is not a reply object
  // with a string "id"; Done otherwise. Never Retry.
  int finish(brenik::net::NetRequest* request) override;
  // Collects the body, refusing it (which stops the transfer) once it
  // passes MAX_REPLY_BYTES. While the back-off is in force it also sets the
  // request's abort flag, so that the transfer stops.
  int write(brenik::net::NetRequest* request, const char* data,
            std::size_t size) override;

 private:
  // Whether `response` reads as a reply record; logs what does not.
  bool readReply() const;

  Backoff* const backoff;
  brenik::net::BodyLimit limit = brenik::net::BodyLimit::fixed(MAX_REPLY_BYTES);
  std::string response;
};

}  // namespace details
}  // namespace sentry

#endif  // BRENIK_UTILS_SENTRYHANDLER_H_
