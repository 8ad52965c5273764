/*
 * Builds the request for one report and judges the reply to it. makeReportRequest attaches a new
 * SentryHandler, whose write gathers the body piece by piece and whose finish then looks at the
 * status and, on success, parses what was gathered. The handlers made with one Backoff share it:
 * finish sets its deadline after a rate-limiting reply, and write consults it during a transfer.
 */
#include "utils/SentryHandler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "logging/Internal.h"
#include "reflection/JsonDocument.h"
#include "reflection/JsonParseContext.h"
#include "utils/SentryMessage.h"

namespace sentry {
namespace details {
namespace {

using brenik::net::NetRequest;
using brenik::net::RequestStatus;

// Both the client name in the authentication header and the user agent.
constexpr char SENTRY_CLIENT_NAME_AND_VERSION[] = "sentry-light-native/0.1";
constexpr char SENTRY_PROTOCOL_VERSION[] = "7";
constexpr long long REPORT_TIMEOUT_MS = 20000;
constexpr char REPLY_DOCUMENT_NAME[] = "Deserializing account response";

}  // namespace

std::string createAuthHeader(const std::string& publicKey,
                             const std::string& clientName) {
  return std::string("Sentry sentry_version=") + SENTRY_PROTOCOL_VERSION +
         ", sentry_key=" + publicKey + ", sentry_client=" + clientName;
}

long long retryAfterSeconds(const std::map<std::string, std::string>& headers) {
  const auto found = headers.find("retry-after");
  if (found == headers.end() || found->second.empty()) {
    return DEFAULT_BACKOFF_SECONDS;
  }
  // Text without a leading number gives 0, not the default: "soon" asks for no wait, while an
  // empty value has already returned 60.
  const double seconds = std::atof(found->second.c_str());
  // Must come before the cut: comparisons with NaN are false, so max and min would pass it
  // through, and converting it to an integer is undefined.
  if (std::isnan(seconds)) return DEFAULT_BACKOFF_SECONDS;
  // Cut before converting: an infinite or huge value has no integer form,
  // and the deadline in milliseconds must not overflow.
  const double kept = std::min(std::max(seconds, 0.0),
                               static_cast<double>(MAX_BACKOFF_SECONDS));
  // Adding a half before truncation rounds: 2.4 gives 2, 2.5 gives 3, and 1e300, already cut,
  // gives 86400.
  return static_cast<long long>(kept + 0.5);
}

std::shared_ptr<NetRequest> makeReportRequest(const std::string& storeUrl,
                                              const std::string& publicKey,
                                              Backoff* backoff) {
  auto request = std::make_shared<NetRequest>(storeUrl);
  request->method = brenik::net::RequestMethod::Post;
  request->setContentType("application/json");
  request->timeoutMs = REPORT_TIMEOUT_MS;
  request->userAgent = SENTRY_CLIENT_NAME_AND_VERSION;
  request->headers["X-Sentry-Auth"] =
      createAuthHeader(publicKey, SENTRY_CLIENT_NAME_AND_VERSION);
  // One handler for each request, because the reply text and the size limit belong to a single
  // transfer.
  request->setHandler(std::make_shared<SentryHandler>(backoff));
  return request;
}

SentryHandler::SentryHandler(Backoff* backoff) : backoff(backoff) {}

int SentryHandler::finish(NetRequest* request) {
  if (request->status != RequestStatus::Success) {
    const int code = request->httpCode;
    if (code == 503 || code == 429) {
      const long long seconds = retryAfterSeconds(request->responseHeaders);
      // Replaces a deadline that is already running, so a reply naming a shorter time also
      // shortens the wait.
      backoff->setBackOff(seconds);
      logging::log(logging::Severity::Info, __FILE__, __LINE__)
          << "Rate limiting activated (" << code
          << "). Instructed to back off for " << seconds << " seconds.";
    } else if (code == 413) {
      logging::log(logging::Severity::Error, __FILE__, __LINE__)
          << "Payload too large response.";
    } else {
      logging::log(logging::Severity::Error, __FILE__, __LINE__)
          << code << " " << request->errorMessage;
    }
    return brenik::net::Failed;
  }
  // A success status alone is not enough; the body collected by write must also parse.
  if (!readReply()) {
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "Deserialization failed";
    return brenik::net::Failed;
  }
  return brenik::net::Done;
}

int SentryHandler::write(NetRequest* request, const char* data,
                         std::size_t size) {
  // Setting the flag does not end this call: the piece at hand is still checked against the limit
  // and, if admitted, stored.
  if (backoff->shouldBackoff()) request->abort.exchange(1);
  // Asked before appending, so a refused piece never reaches the buffer.
  if (!limit.admit(size)) {
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << limit.refusal("The reply of " + request->getDescription());
    return 1;
  }
  response.append(data, size);
  return 0;
}

bool SentryHandler::readReply() const {
  reflection::json::ParseRootContext context(
      [] { return std::string(REPLY_DOCUMENT_NAME); });
  PostResponseBody reply;
  reflection::json::fromString(
      reply, reflection::TypeInfo::getMutable<PostResponseBody>(), response,
      context);
  // The verdict comes from the errors gathered in the context. The loop goes through all of them
  // instead of stopping at the first, so that each gets its log line.
  bool ok = true;
  for (const auto& [location, message] : context.getErrors()) {
    // An unknown key is only a warning, so extra fields in the reply do not fail a report that was
    // delivered.
    if (message == reflection::json::ParseContext::UNKNOWN_KEY) {
      logging::log(logging::Severity::Warning, __FILE__, __LINE__)
          << location << ": " << message;
    } else {
      logging::log(logging::Severity::Error, __FILE__, __LINE__)
          << location << ": " << message;
      ok = false;
    }
  }
  return ok;
}

}  // namespace details
}  // namespace sentry
