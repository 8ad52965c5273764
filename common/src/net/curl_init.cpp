// How one attempt of a request is configured, and the callbacks through
// which libcurl hands it response bytes, progress, response headers and
// upload reads. All of it runs on the queue's worker thread; the
// configuration runs with the queue's mutex held, so nothing here may queue
// a request (which rules out error reports during configuration).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "net/NetHandler.h"
#include "net/NetQueuePrivate.h"
#include "net/NetRequest.h"
#include "net/curlwrap.h"
#include "util/case_insensitive.h"

namespace brenik {
namespace net {
namespace {

// Only plain and secure HTTP, for the first request and every redirect.
constexpr char HTTP_PROTOCOLS[] = "http,https";
constexpr char HTTPS_ONLY[] = "https";
constexpr std::string_view HTTPS_SCHEME = "https://";
// Ends a redirect loop; libcurl's own later default.
constexpr long MAX_REDIRECTS = 30;
constexpr char PIN_PREFIX[] = "sha256//";
// libcurl's receive buffer: eight times its default, so that a large body
// reaches the handler in fewer, larger chunks (as the curl tool's own).
constexpr long RECEIVE_BUFFER_BYTES = 128L << 10;

// An option whose refusal would leave the transfer less protected than
// asked for: the attempt must not run when libcurl refuses it.
struct SecurityOption {
  CURLoption option;
  const char* name;
};

// Sets a security option; false, with the option's name recorded, when
// libcurl refuses it or it is one of `refused`.
template <typename Value>
bool setSecurityOption(void* easy, const std::vector<int>& refused,
                       NetRequestInternal* record, SecurityOption option,
                       Value value) {
  const bool refusedByQueue =
      std::find(refused.begin(), refused.end(),
                static_cast<int>(option.option)) != refused.end();
  if (!refusedByQueue &&
      CurlWrap::easy_setopt(easy, option.option, value) == CURLE_OK) {
    return true;
  }
  record->refusedOption = option.name;
  return false;
}

constexpr SecurityOption PROTOCOLS{CURLOPT_PROTOCOLS_STR,
                                   "CURLOPT_PROTOCOLS_STR"};
constexpr SecurityOption REDIRECT_PROTOCOLS{CURLOPT_REDIR_PROTOCOLS_STR,
                                            "CURLOPT_REDIR_PROTOCOLS_STR"};
constexpr SecurityOption VERIFY_PEER{CURLOPT_SSL_VERIFYPEER,
                                     "CURLOPT_SSL_VERIFYPEER"};
constexpr SecurityOption VERIFY_HOST{CURLOPT_SSL_VERIFYHOST,
                                     "CURLOPT_SSL_VERIFYHOST"};
constexpr SecurityOption CA_BUNDLE{CURLOPT_CAINFO, "CURLOPT_CAINFO"};
constexpr SecurityOption PINNED_KEYS{CURLOPT_PINNEDPUBLICKEY,
                                     "CURLOPT_PINNEDPUBLICKEY"};

NetRequest* requestOf(void* user) {
  return static_cast<NetRequestInternal*>(user)->request.get();
}

// Whether the reply now arriving has an HTTP status of 400 or more.
bool isErrorReply(void* easy) {
  long code = 0;
  return CurlWrap::easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) ==
             CURLE_OK &&
         code >= 400;
}

std::size_t data_in_callback(void* data, std::size_t size, std::size_t count,
                             void* user) {
  if (!user) return 0;
  auto* record = static_cast<NetRequestInternal*>(user);
  if (isErrorReply(record->easyHandle)) {
    // An error page is not what the request asked for: no handler writes
    // it or counts it against a limit, and the rest of it, however long, is
    // not waited for. The attempt concludes as that reply (conclude).
    record->errorReply = true;
    return 0;
  }
  NetRequest* request = record->request.get();
  const std::size_t bytes = size * count;
  std::shared_ptr<NetHandler> handler = request->getHandler();
  if (handler &&
      handler->write(request, static_cast<const char*>(data), bytes) != 0) {
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  return bytes;
}

int progress_callback(void* user, curl_off_t downloadTotal,
                      curl_off_t downloaded, curl_off_t uploadTotal,
                      curl_off_t uploaded) {
  if (!user) return 0;
  NetRequest* request = requestOf(user);
  if (request->abort.load() == 1) {
    return 1;  // libcurl ends the transfer with CURLE_ABORTED_BY_CALLBACK
  }
  std::shared_ptr<NetHandler> handler = request->getHandler();
  if (handler) {
    handler->progress(request, downloaded + uploaded,
                      downloadTotal + uploadTotal);
  }
  return 0;
}

// Keeps "Key: value" lines under their key as received; the value keeps
// everything after the colon, its blank and the line end included. Status
// lines and the empty line ending a block have no colon with a blank.
std::size_t header_callback(char* line, std::size_t size, std::size_t count,
                            void* user) {
  if (!line || !user) return 0;
  const std::size_t bytes = size * count;
  const std::string text(line, bytes);
  const std::size_t colon = text.find(": ");
  if (colon != std::string::npos) {
    requestOf(user)->responseHeaders[text.substr(0, colon)] =
        text.substr(colon + 1);
  }
  return bytes;
}

int seek_callback(void* user, curl_off_t offset, int origin) {
  auto* record = static_cast<NetRequestInternal*>(user);
  const curl_off_t size = static_cast<curl_off_t>(record->request->body.size());
  curl_off_t target = 0;
  switch (origin) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = static_cast<curl_off_t>(record->uploadOffset) + offset;
      break;
    case SEEK_END:
      target = size + offset;
      break;
    default:
      BRENIK_BREADCRUMB(Error, Network)
          << "NetQueue: CURL seek callback got invalid origin value: "
          << origin;
      sentry::logMessage(sentry::details::Severity::Error, __FILE__, __LINE__)
          << "NetQueue: CURL seek callback got invalid origin value.";
      return CURL_SEEKFUNC_FAIL;
  }
  if (target < 0 || target > size) {
    BRENIK_BREADCRUMB(Error, Network)
        << "NetQueue: CURL seek callback out of bounds: " << target
        << " size: " << size;
    sentry::logMessage(sentry::details::Severity::Error, __FILE__, __LINE__)
        << "NetQueue: CURL seek callback out of bounds.";
    return CURL_SEEKFUNC_FAIL;
  }
  record->uploadOffset = static_cast<std::uint64_t>(target);
  return CURL_SEEKFUNC_OK;
}

std::size_t data_out_callback(void* buffer, std::size_t size, std::size_t count,
                              void* user) {
  auto* record = static_cast<NetRequestInternal*>(user);
  const std::string& body = record->request->body;
  if (record->uploadOffset >= body.size()) return 0;  // end of upload
  const std::size_t n =
      std::min<std::size_t>(body.size() - record->uploadOffset, size * count);
  std::memcpy(buffer, body.data() + record->uploadOffset, n);
  record->uploadOffset += n;
  return n;
}

// What a request may be redirected to. A request made over HTTPS asked for
// a checked peer, and a redirect to plain HTTP would drop that check.
const char* redirectProtocols(const NetRequest& request) {
  const std::string_view url = request.url;
  return util::compareNoCase(url.substr(0, HTTPS_SCHEME.size()), HTTPS_SCHEME)
             ? HTTPS_ONLY
             : HTTP_PROTOCOLS;
}

std::string pinnedKeyList(const std::vector<std::string>& keys) {
  std::string list;
  for (const std::string& key : keys) {
    if (!list.empty()) list += ';';
    list += PIN_PREFIX;
    list += key;
  }
  return list;
}

void setCookies(void* easy, const NetRequest& request) {
  for (const auto& [name, value] : request.cookies) {
    // Netscape cookie-file line: domain, include subdomains, path, secure
    // only, expiry (0: a session cookie), name, value.
    const std::string line =
        request.host + "\tTRUE\t/\tFALSE\t0\t" + name + "\t" + value;
    CurlWrap::easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
  }
}

curl_slist* headerList(const NetRequest& request) {
  curl_slist* list = nullptr;
  for (const auto& [key, value] : request.headers) {
    if (key.empty() || value.empty()) continue;
    const std::string line = key + ":" + value;
    if (curl_slist* longer = CurlWrap::slist_append(list, line.c_str())) {
      list = longer;
    }
  }
  return list;
}

void setMethod(void* easy, NetRequestInternal* record) {
  const char* word = nullptr;
  switch (record->request->method) {
    case RequestMethod::Get:
      return;
    case RequestMethod::Delete:
      CurlWrap::easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
      return;
    case RequestMethod::Post:
      word = "POST";
      break;
    case RequestMethod::Put:
      word = "PUT";
      break;
  }
  if (!word) return;
  CurlWrap::easy_setopt(easy, CURLOPT_UPLOAD, 1L);
  CurlWrap::easy_setopt(easy, CURLOPT_CUSTOMREQUEST, word);
  CurlWrap::easy_setopt(easy, CURLOPT_SEEKDATA, static_cast<void*>(record));
  CurlWrap::easy_setopt(easy, CURLOPT_SEEKFUNCTION,
                        static_cast<CurlWrap::SeekCallback>(seek_callback));
}

// Schannel cannot always reach the revocation servers; the other back ends
// need nothing.
void setBackEndOptions(void* easy) {
  curl_tlssessioninfo* session = nullptr;
  if (CurlWrap::easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &session) ==
          CURLE_OK &&
      session && session->backend == CURLSSLBACKEND_SCHANNEL) {
    CurlWrap::easy_setopt(easy, CURLOPT_SSL_OPTIONS,
                          static_cast<long>(CURLSSLOPT_NO_REVOKE));
  }
}

}  // namespace

SetupFailure NetQueuePrivate::setSecurityOptions(void* easy,
                                                 NetRequestInternal* record) {
  const NetRequest& request = *record->request;
  record->refusedOption = nullptr;
  const bool checked =
      setSecurityOption(easy, refusedOptions, record, PROTOCOLS, HTTP_PROTOCOLS) &&
      setSecurityOption(easy, refusedOptions, record, REDIRECT_PROTOCOLS,
                        redirectProtocols(request)) &&
      setSecurityOption(easy, refusedOptions, record, VERIFY_PEER, 1L) &&
      setSecurityOption(easy, refusedOptions, record, VERIFY_HOST, 2L) &&
      (settings.caBundlePath.empty() ||
       setSecurityOption(easy, refusedOptions, record, CA_BUNDLE,
                         settings.caBundlePath.c_str()));
  if (!checked) return SetupFailure::SecurityOptionRefused;
  if (request.pinnedKeys.empty()) return SetupFailure::None;
  // A pinned peer must never be talked to unchecked.
  const std::string pins = pinnedKeyList(request.pinnedKeys);
  if (!setSecurityOption(easy, refusedOptions, record, PINNED_KEYS, pins.c_str())) {
    return SetupFailure::PinningRefused;
  }
  // A redirect to plain HTTP would leave the pinned peer unchecked.
  if (!setSecurityOption(easy, refusedOptions, record, REDIRECT_PROTOCOLS, HTTPS_ONLY)) {
    return SetupFailure::SecurityOptionRefused;
  }
  return SetupFailure::None;
}

void* NetQueuePrivate::curl_init(NetRequestInternal* record,
                                 SetupFailure& failure) {
  void* easy = CurlWrap::easy_init();
  if (!easy) {
    failure = SetupFailure::NoTransfer;
    return nullptr;
  }
  NetRequest& request = *record->request;
  void* user = record;
  CurlWrap::easy_setopt(easy, CURLOPT_HTTP_VERSION,
                        static_cast<long>(CURL_HTTP_VERSION_1_1));
  CurlWrap::easy_setopt(easy, CURLOPT_ERRORBUFFER,
                        static_cast<void*>(record->errorBuffer));
  CurlWrap::easy_setopt(easy, CURLOPT_USERAGENT, resolveUserAgent(record));
  CurlWrap::easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, settings.lowSpeedTime);
  CurlWrap::easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedLimit);
  CurlWrap::easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  CurlWrap::easy_setopt(easy, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  CurlWrap::easy_setopt(easy, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);
  CurlWrap::easy_setopt(easy, CURLOPT_WRITEFUNCTION,
                        static_cast<CurlWrap::DataCallback>(data_in_callback));
  CurlWrap::easy_setopt(
      easy, CURLOPT_XFERINFOFUNCTION,
      static_cast<CurlWrap::TransferInfoCallback>(progress_callback));
  CurlWrap::easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  CurlWrap::easy_setopt(easy, CURLOPT_HEADERFUNCTION,
                        static_cast<CurlWrap::HeaderCallback>(header_callback));
  CurlWrap::easy_setopt(easy, CURLOPT_HEADERDATA, user);
  CurlWrap::easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_set_queue_entry(easy, record);
  CurlWrap::easy_setopt(easy, CURLOPT_IPRESOLVE,
                        static_cast<long>(CURL_IPRESOLVE_WHATEVER));
  CurlWrap::easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  CurlWrap::easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  failure = setSecurityOptions(easy, record);
  if (failure != SetupFailure::None) {
    CurlWrap::easy_cleanup(easy);
    record->easyHandle = nullptr;
    return nullptr;
  }
  setCookies(easy, request);
  if (request.timeoutMs != 0) {
    CurlWrap::easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                          static_cast<long>(request.timeoutMs));
  }
  record->headerList = headerList(request);
  CurlWrap::easy_setopt(easy, CURLOPT_HTTPHEADER,
                        static_cast<void*>(record->headerList));
  if (request.resumeFrom > 0) {
    CurlWrap::easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE,
                          static_cast<long long>(request.resumeFrom));
  }
  setMethod(easy, record);
  CurlWrap::easy_setopt(easy, CURLOPT_READDATA, user);
  CurlWrap::easy_setopt(easy, CURLOPT_READFUNCTION,
                        static_cast<CurlWrap::DataCallback>(data_out_callback));
  CurlWrap::easy_setopt(easy, CURLOPT_INFILESIZE,
                        static_cast<long>(request.body.size()));
  setBackEndOptions(easy);
  return easy;
}

const char* NetQueuePrivate::resolveUserAgent(NetRequestInternal* record) {
  const std::string& own = record->request->userAgent;
  return own.empty() ? defaultUserAgent.c_str() : own.c_str();
}

void NetQueuePrivate::curl_set_queue_entry(void* easy,
                                           NetRequestInternal* record) {
  void* user = record;
  CurlWrap::easy_setopt(easy, CURLOPT_WRITEDATA, user);
  CurlWrap::easy_setopt(easy, CURLOPT_XFERINFODATA, user);
  CurlWrap::easy_setopt(easy, CURLOPT_PRIVATE, user);
  record->easyHandle = easy;
}

}  // namespace net
}  // namespace brenik
