// The only code that calls libcurl: one thin forwarder per libcurl function
// the system uses, plus the process-wide initialisation and teardown.
//
// Every forwarder calls the libcurl function of the same name while libcurl
// is initialised, and otherwise calls nothing and refuses: null, CURLM
// code 1 (CURLM_BAD_HANDLE) for the multi calls, CURLE code 2
// (CURLE_FAILED_INIT) for the easy calls, or nothing at all for those
// without a result. Refusing multi calls fill their output as noted.
//
// The setopt overloads are chosen by the value's type, so integer values
// must be written as long (1L) or long long (1LL), and a null value with a
// cast to the type the option takes.

#ifndef BRENIK_NET_CURLWRAP_H_
#define BRENIK_NET_CURLWRAP_H_

#include <curl/curl.h>
#include <sys/select.h>

#include <cstddef>

namespace CurlWrap {

using HeaderCallback = std::size_t (*)(char* line, std::size_t size,
                                       std::size_t count, void* user);
using DataCallback = std::size_t (*)(void* data, std::size_t size,
                                     std::size_t count, void* user);
using TransferInfoCallback = int (*)(void* user, curl_off_t downloadTotal,
                                     curl_off_t downloaded,
                                     curl_off_t uploadTotal,
                                     curl_off_t uploaded);
using SeekCallback = int (*)(void* user, curl_off_t offset, int origin);

// Initialises libcurl for the whole process (CURL_GLOBAL_ALL) unless it
// already is; true when it is afterwards. Registers teardown() to run at
// exit. A failure leaves the forwarders refusing; a later call tries again.
// Safe from any thread.
bool initialize();
// Cleans libcurl up; afterwards every forwarder refuses. Takes no lock.
void teardown();

void* multi_init();
int multi_cleanup(void* multi);
// Refusing: *running = 0.
int multi_perform(void* multi, int* running);
// Refusing: *descriptors = -1.
int multi_wait(void* multi, curl_waitfd* extra, unsigned int extraCount,
               int timeoutMs, int* descriptors);
// As multi_wait, and returns early once multi_wakeup was called.
int multi_poll(void* multi, curl_waitfd* extra, unsigned int extraCount,
               int timeoutMs, int* descriptors);
// Safe from any thread while `multi` exists.
int multi_wakeup(void* multi);
// Refusing: *messagesLeft = 0.
CURLMsg* multi_info_read(void* multi, int* messagesLeft);
int multi_add_handle(void* multi, void* easy);
int multi_remove_handle(void* multi, void* easy);
// Refusing: *timeoutMs untouched.
int multi_timeout(void* multi, long* timeoutMs);
// Refusing: *highest = -1.
int multi_fdset(void* multi, fd_set* read, fd_set* write, fd_set* except,
                int* highest);

void* easy_init();
void easy_reset(void* easy);
void easy_cleanup(void* easy);
int easy_perform(void* easy);
int easy_setopt(void* easy, CURLoption option, const char* value);
int easy_setopt(void* easy, CURLoption option, long value);
// For the options that take a curl_off_t.
int easy_setopt(void* easy, CURLoption option, long long value);
int easy_setopt(void* easy, CURLoption option, void* value);
int easy_setopt(void* easy, CURLoption option, HeaderCallback value);
int easy_setopt(void* easy, CURLoption option, DataCallback value);
int easy_setopt(void* easy, CURLoption option, TransferInfoCallback value);
int easy_setopt(void* easy, CURLoption option, SeekCallback value);
int easy_getinfo(void* easy, CURLINFO info, void* out);

curl_slist* slist_append(curl_slist* list, const char* text);
void slist_free_all(curl_slist* list);

}  // namespace CurlWrap

namespace brenik {
namespace net {

// The network start-up, called once and early by the entry point: the result
// of CurlWrap::initialize(). False means no transfer can run.
bool initialize();

}  // namespace net
}  // namespace brenik

#endif  // BRENIK_NET_CURLWRAP_H_
