// Test helpers around the crash-report client: the local fake report
// service, clients pointed at it, and installing a client as the process's
// client.

#ifndef BRENIK_TESTS_COMMON_UTILS_REPORT_SERVICE_H_
#define BRENIK_TESTS_COMMON_UTILS_REPORT_SERVICE_H_

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "net/NetQueue.h"
#include "support/net/test_server.h"
#include "utils/SentryAPI.h"
#include "utils/SentryMessage.h"

namespace sentry {
namespace testing {

// One local server for the whole test binary, started on first use.
inline brenik::test::test_server& reportServer() {
  static brenik::test::test_server server;
  return server;
}

// A project number no other test of the binary uses, so that each test
// reads only its own reports.
inline std::string newProject() {
  static std::atomic<int> next{100};
  return std::to_string(next++);
}

inline constexpr char TEST_RELEASE[] = "launcher-bootstrap@1.2.3";
inline constexpr char TEST_KEY[] = "0123abcd";

// A client whose reports go to `project` of the fake service of `server`
// over HTTPS, trusting the test authority. `clock` drives the back-off when
// set; `exitGrace` is the time queued reports get when the process exits.
inline std::unique_ptr<SentryClient> makeClient(
    brenik::test::test_server& server, const std::string& project,
    details::MillisClock clock = {},
    std::chrono::milliseconds exitGrace = details::EXIT_GRACE) {
  details::SentryClientSettings settings;
  settings.exitGrace = exitGrace;
  settings.queue.caBundlePath = server.ca_bundle();
  settings.queue.networkProbe = [] { return true; };
  settings.clock = std::move(clock);
  return std::make_unique<SentryClient>(
      TEST_RELEASE, "127.0.0.1:" + std::to_string(server.https_port()),
      project, TEST_KEY, std::move(settings));
}

// The same with the binary's shared server.
inline std::unique_ptr<SentryClient> makeClient(
    const std::string& project, details::MillisClock clock = {}) {
  return makeClient(reportServer(), project, std::move(clock));
}

inline Json::Value parseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value,
                            &errors))
      << errors << "\n" << text;
  return value;
}

// The bodies of the events the service received for `project`, after
// waiting for every report `client` has queued.
inline std::vector<Json::Value> postedEvents(SentryClient& client,
                                             const std::string& project) {
  EXPECT_TRUE(client.flush(std::chrono::seconds(30)));
  std::vector<Json::Value> events;
  for (const auto& report : reportServer().reports(project)) {
    events.push_back(parseJson(report.body));
  }
  return events;
}

// Stores `client` as the process's client for the lifetime of the object,
// and clears the pointer again afterwards (the program never does that; the
// tests need a fresh start).
class InstalledClient {
 public:
  explicit InstalledClient(ReportClient* client) { set(client); }
  ~InstalledClient() { set(nullptr); }
  InstalledClient(const InstalledClient&) = delete;
  InstalledClient& operator=(const InstalledClient&) = delete;

 private:
  static void set(ReportClient* client) {
    std::lock_guard<std::mutex> lock(ReportClient::instanceMutex);
    ReportClient::instance = client;
  }
};

}  // namespace testing
}  // namespace sentry

#endif  // BRENIK_TESTS_COMMON_UTILS_REPORT_SERVICE_H_
