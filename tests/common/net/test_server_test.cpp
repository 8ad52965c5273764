// The local test server itself, driven by plain libcurl easy calls: the
// network tests rely on its certificates, its control channel and its
// gate, so those are checked here on their own.

#include "support/net/test_server.h"

#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brenik {
namespace test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The defaults are what a caller gets when no easy handle could be made: CURLE_FAILED_INIT, code 0
// and an empty body. A code of 0 also stands when a transfer ended without any HTTP response.
struct Fetched {
  CURLcode result = CURLE_FAILED_INIT;
  long httpCode = 0;
  std::string body;
};

// libcurl may hand over one body in several pieces, so each piece is appended. The return value
// has to equal the bytes received; any other count makes libcurl end the transfer with a write
// error.
std::size_t collect(char* data, std::size_t size, std::size_t count,
                    void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

Fetched fetch(const std::string& url,
              const std::function<void(CURL*)>& setup = {}) {
  static std::once_flag once;
  // The gate test calls fetch from three threads at once. call_once lets one of them initialise
  // libcurl while the others wait for it to finish.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
  Fetched fetched;
  CURL* easy = curl_easy_init();
  if (!easy) return fetched;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &fetched.body);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
  // Without this, libcurl may use signals for timeouts, which does not go together with transfers
  // on several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Runs after the common options, so a setup can add to them or replace them for its own request.
  if (setup) setup(easy);
  fetched.result = curl_easy_perform(easy);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &fetched.httpCode);
  curl_easy_cleanup(easy);
  return fetched;
}

// The bundle path is captured by value because the returned function may run after the argument,
// often a temporary, is gone.
std::function<void(CURL*)> trusting(const std::string& bundle) {
  return [bundle](CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.c_str());
  };
}

TEST(TestServerTest, ServesHttpsWithTheTestAuthorityAndStops) {
  test_server server;
  Fetched echo =
      fetch(server.https_url("/echo?tag=smoke"), trusting(server.ca_bundle()));
  EXPECT_EQ(echo.result, CURLE_OK) << curl_easy_strerror(echo.result);
  EXPECT_EQ(echo.httpCode, 200);
  EXPECT_THAT(echo.body, HasSubstr("method: GET\npath: /echo?tag=smoke\n"));
  EXPECT_EQ(server.hits("smoke"), 1);

  // Read while the server still runs, since the address is needed again after the stop.
  const int port = server.http_port();
  EXPECT_TRUE(server.stop());
  EXPECT_FALSE(server.stop());
  // Nothing answers there any more. The connection is refused, or, when a
  // parallel test's server is just taking or leaving the freed port, accepted
  // and closed unanswered; so the absence of an answer is what is checked.
  Fetched after = fetch("http://127.0.0.1:" + std::to_string(port) + "/echo");
  EXPECT_NE(after.result, CURLE_OK);
  EXPECT_EQ(after.httpCode, 0);
  EXPECT_THAT(after.body, IsEmpty());
}

TEST(TestServerTest, StopsWhenTheProcessThatStartedItDies) {
  // What the child tells: the server's port and its certificate folder.
  struct Started {
    int port = 0;
    char folder[512] = {};
  };
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Starts a server and dies without stopping it: no destructor runs.
    ::close(channel[0]);
    // Sent through the pipe as raw bytes, which works because it holds a plain number and a fixed
    // array. A std::string member would only send a pointer into the child's memory.
    Started started;
    try {
      test_server server;
      started.port = server.http_port();
      const std::string folder =
          std::filesystem::path(server.ca_bundle()).parent_path().string();
      // Copies at most 511 characters. The array starts zeroed, so the last byte stays as the
      // terminator that copy does not write.
      folder.copy(started.folder, sizeof started.folder - 1);
    } catch (...) {
      // The port may already be set when a later step throws, so it goes back to 0, which the
      // parent takes as a failed start.
      started.port = 0;
    }
    const bool told =
        ::write(channel[1], &started, sizeof started) == sizeof started;
    ::_exit(told && started.port > 0 ? 0 : 1);
  }
  ::close(channel[1]);
  Started started;
  // The parent has closed its own writing end, so a child that dies before writing makes this read
  // return 0 instead of blocking for ever. The small struct goes through the pipe in one piece.
  ASSERT_EQ(::read(channel[0], &started, sizeof started),
            static_cast<ssize_t>(sizeof started));
  ::close(channel[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_GT(started.port, 0) << "the child could not start a server";

  const std::string url =
      "http://127.0.0.1:" + std::to_string(started.port) + "/echo";
  CURLcode result = CURLE_OK;
  // Polls up to 200 times with 50 ms before each try, so about 10 seconds of sleeping at most, and
  // ends early at the first refused connection. Other failures do not count as stopped.
  for (int i = 0; i < 200 && result != CURLE_COULDNT_CONNECT; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    result = fetch(url).result;
  }
  EXPECT_EQ(result, CURLE_COULDNT_CONNECT);
  std::error_code ignored;
  // The error_code overload keeps a folder that is already gone from throwing.
  std::filesystem::remove_all(started.folder, ignored);
}

TEST(TestServerTest, EachListenerIsTrustedOnlyThroughItsOwnAuthority) {
  test_server server;
  // Each of the two listeners is tried with its own authority and with the other's, so a server
  // that presented the same chain on both would fail here.
  struct Case {
    std::string url;
    std::string bundle;  // empty: the system's trust store
    CURLcode result;
  } cases[] = {
      {server.https_url("/echo"), server.ca_bundle(), CURLE_OK},
      {server.https_url("/echo"), "", CURLE_PEER_FAILED_VERIFICATION},
      {server.https_url("/echo"), server.other_ca_bundle(),
       CURLE_PEER_FAILED_VERIFICATION},
      {server.other_ca_url("/echo"), server.other_ca_bundle(), CURLE_OK},
      {server.other_ca_url("/echo"), server.ca_bundle(),
       CURLE_PEER_FAILED_VERIFICATION},
  };
  for (const Case& c : cases) {
    Fetched fetched =
        fetch(c.url, c.bundle.empty() ? std::function<void(CURL*)>()
                                      : trusting(c.bundle));
    EXPECT_EQ(fetched.result, c.result) << c.url << " with " << c.bundle << ": "
                                        << curl_easy_strerror(fetched.result);
  }
}

TEST(TestServerTest, PinsNameTheServersPublicKeys) {
  test_server server;
  auto pinned = [&](const std::string& pin) {
    return [&server, pin](CURL* easy) {
      // The authority has to be trusted first. Otherwise the transfer would end with a
      // verification error and the pin would never decide the result.
      curl_easy_setopt(easy, CURLOPT_CAINFO, server.ca_bundle().c_str());
      const std::string pins = "sha256//" + pin;
      curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, pins.c_str());
    };
  };
  EXPECT_EQ(
      fetch(server.https_url("/echo"), pinned(server.server_key_pin())).result,
      CURLE_OK);
  EXPECT_EQ(
      fetch(server.https_url("/echo"), pinned(server.other_server_key_pin()))
          .result,
      CURLE_SSL_PINNEDPUBKEYNOTMATCH);
}

TEST(TestServerTest, GateHoldsRequestsAndCountsThemAtOnce) {
  test_server server;
  // Sized before the threads start, so each one writes its own element without a lock and nothing
  // is reallocated. The results are read only after the joins.
  std::vector<Fetched> results(3);
  std::vector<std::thread> clients;
  for (int i = 0; i < 3; ++i) {
    // The index is captured by value because the loop changes it while the threads run.
    clients.emplace_back([&, i] {
      results[i] = fetch(server.http_url("/gate/g?id=" + std::to_string(i)));
    });
  }
  ASSERT_TRUE(server.gate_wait("g", 3, std::chrono::seconds(10)));
  // Taken while all three requests are held, so the current and the highest count are both 3.
  // After the joins the current count is back at 0 and the highest stays at 3.
  test_server::gate_stats held = server.stats("g");
  EXPECT_EQ(held.current, 3);
  EXPECT_EQ(held.max, 3);

  server.gate_release("g", 1);
  server.gate_open("g");
  for (auto& client : clients) client.join();
  for (const Fetched& fetched : results) EXPECT_EQ(fetched.httpCode, 200);
  test_server::gate_stats done = server.stats("g");
  EXPECT_EQ(done.current, 0);
  EXPECT_EQ(done.max, 3);
  // The three threads race to the gate, so the ids may arrive in any order.
  EXPECT_THAT(done.order, UnorderedElementsAre("0", "1", "2"));
}

TEST(TestServerTest, FlakyRouteFailsTheGivenNumberOfTimes) {
  test_server server;
  std::vector<long> codes;
  for (int i = 0; i < 3; ++i) {
    codes.push_back(fetch(server.http_url("/flaky/f?fail=2")).httpCode);
  }
  // With fail=2 the first two requests get 503 and the third gets 200. The hit count below
  // includes the failed ones, hence 3.
  EXPECT_THAT(codes, ::testing::ElementsAre(503, 503, 200));
  EXPECT_EQ(server.hits("flaky:f"), 3);
}

}  // namespace
}  // namespace test
}  // namespace brenik
