/*
 * Puts a gate in front of libcurl: a forwarder passes its arguments on only while `handle` is
 * non-zero, and otherwise reports a failure or does nothing. initialize opens the gate after
 * libcurl's global setup and teardown closes it before the global cleanup, so initialize has to
 * succeed before the first transfer. Callers such as curl_init can therefore treat an
 * uninitialised library like any other libcurl failure. The easy_setopt overloads give fixed types
 * to the values passed to libcurl's variadic function.
 */
#include "net/curlwrap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace CurlWrap {
namespace {

// Real libcurl error codes, so a caller that compares with CURLM_OK or CURLE_OK sees a refusal as
// a failure.
constexpr int MULTI_REFUSED = CURLM_BAD_HANDLE;
constexpr int EASY_REFUSED = CURLE_FAILED_INIT;
constexpr std::uintptr_t INITIALISED = 0x1;

// Non-zero while libcurl is initialised. Atomic because the forwarders read
// it on the request queues' worker threads while initialize may run
// elsewhere.
std::atomic<std::uintptr_t> handle{0};
// Keeps two threads in initialize from both finding `handle` zero and running the global setup.
std::mutex initialization_mutex;

bool ready() { return handle.load(std::memory_order_acquire) != 0; }

void teardownAtExit() { teardown(); }

}  // namespace

bool initialize() {
  std::lock_guard<std::mutex> lock(initialization_mutex);
  if (ready()) return true;
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return false;
  // Stored after the setup: the release pairs with the acquire in ready, so a thread that sees the
  // flag also sees the finished setup.
  handle.store(INITIALISED, std::memory_order_release);
  // Registered at each successful setup. After setup, teardown and setup again it runs twice at
  // exit, and the second run finds `handle` zero and returns.
  std::atexit(teardownAtExit);
  return true;
}

void teardown() {
  if (!ready()) return;
  handle.store(0, std::memory_order_release);
  curl_global_cleanup();
}

void* multi_init() { return ready() ? curl_multi_init() : nullptr; }

int multi_cleanup(void* multi) {
  return ready() ? curl_multi_cleanup(multi) : MULTI_REFUSED;
}

int multi_perform(void* multi, int* running) {
  if (ready()) return curl_multi_perform(multi, running);
  // A refused call still fills the count, so the caller does not read an unset variable.
  if (running) *running = 0;
  return MULTI_REFUSED;
}

int multi_wait(void* multi, curl_waitfd* extra, unsigned int extraCount,
               int timeoutMs, int* descriptors) {
  if (ready()) {
    return curl_multi_wait(multi, extra, extraCount, timeoutMs, descriptors);
  }
  if (descriptors) *descriptors = -1;
  return MULTI_REFUSED;
}

int multi_poll(void* multi, curl_waitfd* extra, unsigned int extraCount,
               int timeoutMs, int* descriptors) {
  if (ready()) {
    return curl_multi_poll(multi, extra, extraCount, timeoutMs, descriptors);
  }
  if (descriptors) *descriptors = -1;
  return MULTI_REFUSED;
}

int multi_wakeup(void* multi) {
  return ready() ? curl_multi_wakeup(multi) : MULTI_REFUSED;
}

CURLMsg* multi_info_read(void* multi, int* messagesLeft) {
  if (ready()) return curl_multi_info_read(multi, messagesLeft);
  if (messagesLeft) *messagesLeft = 0;
  return nullptr;
}

int multi_add_handle(void* multi, void* easy) {
  return ready() ? curl_multi_add_handle(multi, easy) : MULTI_REFUSED;
}

int multi_remove_handle(void* multi, void* easy) {
  return ready() ? curl_multi_remove_handle(multi, easy) : MULTI_REFUSED;
}

int multi_timeout(void* multi, long* timeoutMs) {
  return ready() ? curl_multi_timeout(multi, timeoutMs) : MULTI_REFUSED;
}

int multi_fdset(void* multi, fd_set* read, fd_set* write, fd_set* except,
                int* highest) {
  if (ready()) return curl_multi_fdset(multi, read, write, except, highest);
  if (highest) *highest = -1;
  return MULTI_REFUSED;
}

void* easy_init() { return ready() ? curl_easy_init() : nullptr; }

void easy_reset(void* easy) {
  if (ready()) curl_easy_reset(easy);
}

void easy_cleanup(void* easy) {
  if (ready()) curl_easy_cleanup(easy);
}

int easy_perform(void* easy) {
  return ready() ? curl_easy_perform(easy) : EASY_REFUSED;
}

// A plain int is ambiguous between the long and long long overloads and does not compile, so
// callers write 1L.
int easy_setopt(void* easy, CURLoption option, const char* value) {
  return ready() ? curl_easy_setopt(easy, option, value) : EASY_REFUSED;
}

int easy_setopt(void* easy, CURLoption option, long value) {
  return ready() ? curl_easy_setopt(easy, option, value) : EASY_REFUSED;
}

int easy_setopt(void* easy, CURLoption option, long long value) {
  // libcurl reads these options as curl_off_t, whatever its width here.
  return ready()
             ? curl_easy_setopt(easy, option, static_cast<curl_off_t>(value))
             : EASY_REFUSED;
}

int easy_setopt(void* easy, CURLoption option, void* value) {
  return ready() ? curl_easy_setopt(easy, option, value) : EASY_REFUSED;
}

int easy_setopt(void* easy, CURLoption option, HeaderCallback value) {
  return ready() ? curl_easy_setopt(easy, option, value) : EASY_REFUSED;
}

int easy_setopt(void* easy, CURLoption option, DataCallback value) {
  return ready() ? curl_easy_setopt(easy, option, value) : EASY_REFUSED;
}

int easy_setopt(void* easy, CURLoption option, TransferInfoCallback value) {
  return ready() ? curl_easy_setopt(easy, option, value) : EASY_REFUSED;
}

int easy_setopt(void* easy, CURLoption option, SeekCallback value) {
  return ready() ? curl_easy_setopt(easy, option, value) : EASY_REFUSED;
}

// A refused call leaves `out` untouched, so callers set it beforehand, as setBackEndOptions does
// with null.
int easy_getinfo(void* easy, CURLINFO info, void* out) {
  return ready() ? curl_easy_getinfo(easy, info, out) : EASY_REFUSED;
}

// On null the old list still belongs to the caller; headerList keeps it and drops just that line.
curl_slist* slist_append(curl_slist* list, const char* text) {
  return ready() ? curl_slist_append(list, text) : nullptr;
}

void slist_free_all(curl_slist* list) {
  if (ready()) curl_slist_free_all(list);
}

}  // namespace CurlWrap

namespace brenik {
namespace net {

bool initialize() { return CurlWrap::initialize(); }

}  // namespace net
}  // namespace brenik
