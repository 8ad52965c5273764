// A crash-report client for tests: records what reaches it.

#ifndef BRENIK_TESTS_COMMON_UTILS_RECORDING_CLIENT_H_
#define BRENIK_TESTS_COMMON_UTILS_RECORDING_CLIENT_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/logging/captured_log.h"
#include "utils/SentryBreadCrumbRecord.h"
#include "utils/SentryClient.h"

namespace sentry {
namespace testing {

// Every call is recorded with two observations made during the call: how
// many log lines the capture held, and whether instanceMutex was free.
class RecordingClient : public SentryClient {
 public:
  struct Call {
    std::size_t linesBefore = 0;
    bool instanceMutexFree = false;
  };

  explicit RecordingClient(const logging::testing::CapturedLog& log)
      : log_(log) {}

  void addBreadCrumb(details::SentryBreadCrumb&& breadCrumb) override {
    breadCrumbCalls.push_back(observe());
    breadCrumbs.push_back(std::move(breadCrumb));
  }
  void captureError(const std::string& text) override {
    errorCalls.push_back(observe());
    errors.push_back(text);
  }
  // Replaces every registered text by "...", in order of registration.
  std::string filter(const std::string& text) override {
    otherCalls.push_back(observe());
    std::string result = text;
    for (const std::string& entry : registered) {
      for (std::size_t at = result.find(entry); at != std::string::npos;
           at = result.find(entry, at + 3)) {
        result.replace(at, entry.size(), "...");
      }
    }
    return result;
  }
  std::string blacklist(const std::string& text) override {
    otherCalls.push_back(observe());
    registered.push_back(text);
    return text;
  }
  void addTag(const std::string& key, const std::string& value) override {
    otherCalls.push_back(observe());
    tags.emplace_back(key, value);
  }

  std::vector<details::SentryBreadCrumb> breadCrumbs;
  std::vector<std::string> errors;
  std::vector<std::string> registered;
  std::vector<std::pair<std::string, std::string>> tags;
  std::vector<Call> breadCrumbCalls;
  std::vector<Call> errorCalls;
  std::vector<Call> otherCalls;

 private:
  Call observe() const {
    Call call;
    call.linesBefore = log_.lines().size();
    // Asked from another thread: a try_lock by the holder itself would be
    // undefined.
    std::thread([&call] {
      call.instanceMutexFree = SentryClient::instanceMutex.try_lock();
      if (call.instanceMutexFree) SentryClient::instanceMutex.unlock();
    }).join();
    return call;
  }

  const logging::testing::CapturedLog& log_;
};

// Stores `client` as the process's client for the lifetime of the object,
// and clears the pointer again afterwards (the program never does that; the
// tests need a fresh start).
class InstalledClient {
 public:
  explicit InstalledClient(SentryClient* client) { set(client); }
  ~InstalledClient() { set(nullptr); }
  InstalledClient(const InstalledClient&) = delete;
  InstalledClient& operator=(const InstalledClient&) = delete;

 private:
  static void set(SentryClient* client) {
    std::lock_guard<std::mutex> lock(SentryClient::instanceMutex);
    SentryClient::instance = client;
  }
};

}  // namespace testing
}  // namespace sentry

#endif  // BRENIK_TESTS_COMMON_UTILS_RECORDING_CLIENT_H_
