// The request queue against the local test server: what reaches the peer,
// how every kind of outcome is classified, the limits on concurrency and
// order, retries, the offline path, key pinning and shutdown.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/net/queued_request.h"
#include "logging/Internal.h"
#include "net/BodyLimit.h"
#include "net/NetHandler.h"
#include "net/NetQueue.h"
#include "net/NetQueueTesting.h"
#include "net/NetRequest.h"
#include "net/RetryHandler.h"
#include "net/SaveToString.h"
#include "net/curlwrap.h"
#include "support/net/test_server.h"

namespace brenik {
namespace net {

// Readable failure messages. Internal linkage: other test files of the
// binary may print the status their own way.
static void PrintTo(RequestStatus status, std::ostream* out) {
  // The order must follow the values of RequestStatus, because the status is used as an index.
  static const char* const NAMES[] = {"None",     "Success",      "Failed",
                                      "TimedOut", "NoConnection", "DnsFailure",
                                      "Aborted"};
  // As an unsigned number a negative status becomes very large, so the bound check below catches
  // it as well.
  const auto value = static_cast<std::size_t>(status);
  *out << (value < 7 ? NAMES[value] : "RequestStatus?") << " ("
       << static_cast<int>(status) << ")";
}

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;

// Far above any body these tests fetch.
const BodyLimit kAnyBody = BodyLimit::fixed(1 << 20);

// Every line the process logs, from the moment a test installs the capture.
class LogLines {
 public:
  // Each call routes the log here again and drops the lines so far. The object stays the same, so
  // a reference from an earlier call remains valid but sees the new lines.
  static LogLines& install() {
    static LogLines* lines = new LogLines();  // outlives every worker thread
    logging::setLogHandler(
        [](std::string_view line) { lines->add(std::string(line)); });
    lines->clear();
    return *lines;
  }

  // The message parts (what follows the line head) of the captured lines
  // that start with `prefix`, in order.
  std::vector<std::string> messages(const std::string& prefix) const {
    // Worker threads may log while a test reads. The lock covers the whole scan, and the result is
    // a copy that later lines cannot change.
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& line : lines_) {
      // The line head ends with these three characters, so the message starts three further on:
      // found at 40, it begins at 43. Lines without such a head are skipped.
      const std::size_t head = line.find(")] ");
      if (head == std::string::npos) continue;
      std::string message = line.substr(head + 3);
      // Searching backwards from position 0 can match only at the start, so this is a test for the
      // prefix.
      if (message.rfind(prefix, 0) == 0) found.push_back(message);
    }
    return found;
  }

 private:
  void add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Records what the queue asks of it. By default it answers like a
// RetryHandler with the given budget; `answer` overrides finish.
class RecordingHandler : public RetryHandler {
 public:
  // A copy of the request's outcome, because the next attempt resets those fields.
  struct Outcome {
    RequestStatus status;
    std::int32_t httpCode;
    std::string errorMessage;
  };

  explicit RecordingHandler(std::int32_t maxTries = 0)
      : RetryHandler(maxTries) {}

  int finish(NetRequest* request) override {
    // Recorded before the answer is worked out, so the entry shows what the queue classified and
    // not what the answer makes of it.
    finished.push_back(
        {request->status, request->httpCode, request->errorMessage});
    // The next write then counts as the first of a new attempt.
    inAttempt = false;
    // A fixed answer bypasses the base class, so neither tries nor resets move in that case.
    return answer ? *answer : RetryHandler::finish(request);
  }

  int write(NetRequest* request, const char* data, std::size_t size) override {
    if (!inAttempt) {
      inAttempt = true;
      // Taken at the first chunk, before the queue has judged the attempt, so values left over
      // from an earlier attempt would show up here.
      attemptStarts.push_back({request->status, request->httpCode, ""});
    }
    // The chunk is still stored and answered as usual, so it is the flag and not the return value
    // that has to end the transfer.
    if (abortOnWrite) request->abort = 1;
    body.append(data, size);
    return writeAnswer;
  }

  void reset() override {
    // Only the body is cleared; finished and attemptStarts keep their entries, so a test can look
    // at the attempts side by side.
    body.clear();
    ++resets;
  }

  void progress(NetRequest*, long long now, long long total) override {
    reports.push_back({now, total});
  }

  // No lock guards these fields, although the queue's worker uses them: tests set them before
  // queueing the request and read the results after it is done.
  std::optional<int> answer;
  int writeAnswer = 0;
  bool abortOnWrite = false;

  std::string body;
  int resets = 0;
  std::vector<std::pair<long long, long long>> reports;  // (now, total)
  std::vector<Outcome> finished;
  // The outcome fields as the first body bytes of each attempt arrive.
  std::vector<Outcome> attemptStarts;

 private:
  bool inAttempt = false;
};

// A finish answer that is none of Done, Failed and Retry: the request keeps
// the status the queue classified.
constexpr int KEEP_CLASSIFIED = 7;

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one, which getsockname then reports. Closing the
  // socket frees it again, and a connection to it is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class NetQueueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(initialize());
    // The server is shared by the whole suite, so its gates and hit counts outlive a single test.
    // That is why the tests use tags and names of their own.
    server_ = new test::test_server();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Each test starts with an empty capture, so the exact line lists below cannot pick up lines of
  // the test before.
  void SetUp() override { log_ = &LogLines::install(); }

  // Trusts the test authority and always sees a network.
  static NetQueueSettings settings() {
    // Built anew on each call, so a test can change its copy without affecting others.
    NetQueueSettings settings;
    settings.caBundlePath = server_->ca_bundle();
    settings.networkProbe = [] { return true; };
    return settings;
  }

  // Queues the request on a fresh queue and waits for it.
  static void runOne(Queued& queued, NetQueueSettings with = settings()) {
    // The queue lives only inside this call. Its destructor waits for the worker, so the shutdown
    // lines are already logged when the caller looks at them.
    NetQueue queue(std::move(with));
    queue.queue_action(queued.request);
    ASSERT_TRUE(completes(queued));
  }

  static test::test_server& server() { return *server_; }
  LogLines& log() { return *log_; }

 private:
  static test::test_server* server_;
  LogLines* log_ = nullptr;
};

test::test_server* NetQueueTest::server_ = nullptr;

TEST_F(NetQueueTest, QueueWithoutRequestsStartsNoWorker) {
  { NetQueue queue(settings()); }
  // Only the two lines of set-up and shutdown appear. The worker starts with the first request, so
  // there is no thread to wait for here.
  EXPECT_THAT(
      log().messages("NetQueue:"),
      ElementsAre("NetQueue: Setting up.", "NetQueue: Initiating shutdown."));
}

TEST_F(NetQueueTest, SuccessfulRequestLogsItsCourse) {
  std::string body;
  const std::string url = server().http_url("/echo");
  Queued get = makeRequest(url, std::make_shared<SaveToString>(&body, kAnyBody));
  runOne(get);

  EXPECT_EQ(get.request->status, RequestStatus::Success);
  EXPECT_EQ(get.request->httpCode, 200);
  EXPECT_EQ(get.request->errorMessage, "");
  EXPECT_THAT(body, HasSubstr("method: GET\n"));
  // The complete list in order, so a line added, dropped or moved in the queue has to be changed
  // here too. The last four come from the queue's destruction in runOne.
  EXPECT_THAT(
      log().messages("NetQueue:"),
      ElementsAre("NetQueue: Setting up.", "NetQueue: worker thread started.",
                  "NetQueue: Starting net action " + url,
                  "NetQueue: Primary ip: 127.0.0.1, Host: 127.0.0.1",
                  "NetQueue: Action finished: " + url,
                  "NetQueue: Action finalized: " + url,
                  "NetQueue: Initiating shutdown.",
                  "NetQueue: Waiting for worker thread to finish...",
                  "NetQueue: Worker thread shutting down.", "NetQueue: Done."));
}

TEST_F(NetQueueTest, SendsUserAgentHeadersAndCookies) {
  struct Case {
    std::string userAgent;
    std::string sent;
  };
  for (const Case& c :
       {Case{"", "VerdaneLauncher/1.0"}, Case{"Own/2.0", "Own/2.0"}}) {
    SCOPED_TRACE(c.sent);
    std::string body;
    Queued echo = makeRequest(server().http_url("/echo"),
                              std::make_shared<SaveToString>(&body, kAnyBody));
    // An empty user agent makes the queue send its default one; a set one replaces it.
    echo.request->userAgent = c.userAgent;
    // An empty-valued header must not be sent at all: libcurl would take
    // "Accept:" as an order to drop its own "Accept: */*".
    echo.request->headers = {{"X-One", "1"}, {"Accept", ""}};
    echo.request->cookies = {{"a", "1"}, {"b", "2"}};
    runOne(echo);

    EXPECT_EQ(echo.request->status, RequestStatus::Success);
    EXPECT_THAT(body, HasSubstr("header: User-Agent: " + c.sent + "\n"));
    EXPECT_THAT(body, HasSubstr("header: X-One: 1\n"));
    EXPECT_THAT(body, HasSubstr("header: Accept: */*\n"));
    EXPECT_THAT(body, HasSubstr("cookie: a=1\n"));
    EXPECT_THAT(body, HasSubstr("cookie: b=2\n"));
  }
}

TEST_F(NetQueueTest, ResponseHeadersKeepTheirCaseAndRawValue) {
  Queued status =
      makeRequest(server().http_url("/status/200?header=Retry-After:%20120"));
  runOne(status);

  const auto& headers = status.request->responseHeaders;
  ASSERT_EQ(headers.count("Retry-After"), 1u);
  // What follows the colon is stored untouched, with the leading space and the line end. A reader
  // that wants the number has to trim it.
  EXPECT_EQ(headers.at("Retry-After"), " 120\r\n");
  // The lookup is case-sensitive, so a reader must use the spelling the server sent.
  EXPECT_EQ(headers.count("retry-after"), 0u);
  // libcurl hands the status line to the header callback like a header, so the queue has to leave
  // it out of the map.
  for (const auto& [key, value] : headers) {
    EXPECT_THAT(key, Not(HasSubstr("HTTP/"))) << "status line stored";
  }
}

TEST_F(NetQueueTest, MethodsSendTheirWordAndOnlyUploadsSendTheBody) {
  struct Case {
    RequestMethod method;
    const char* word;
    bool uploads;
  };
  const std::string payload = "payload bytes";
  for (const Case& c : {Case{RequestMethod::Get, "GET", false},
                        Case{RequestMethod::Post, "POST", true},
                        Case{RequestMethod::Put, "PUT", true},
                        Case{RequestMethod::Delete, "DELETE", false}}) {
    SCOPED_TRACE(c.word);
    std::string body;
    Queued echo = makeRequest(server().http_url("/echo"),
                              std::make_shared<SaveToString>(&body, kAnyBody));
    echo.request->method = c.method;
    // Set for GET and DELETE too, which shows that the method decides whether a body is sent, not
    // its presence.
    echo.request->body = payload;
    runOne(echo);

    EXPECT_EQ(echo.request->status, RequestStatus::Success);
    EXPECT_THAT(body, HasSubstr(std::string("method: ") + c.word + "\n"));
    if (c.uploads) {
      // "payload bytes" has 13 characters; the blank line separates the echo's own lines from the
      // body it received.
      EXPECT_THAT(body, HasSubstr("body-length: 13\n\n" + payload));
    } else {
      EXPECT_THAT(body, HasSubstr("body-length: 0\n"));
    }
  }
}

TEST_F(NetQueueTest, UploadIsRewoundWhenARedirectRepeatsIt) {
  std::string body;
  // Code 307 keeps the method and the body, so libcurl sends the upload a second time. Without a
  // rewind the second request would find the body already read and arrive short or fail.
  Queued post = makeRequest(server().http_url("/redirect?to=/echo&code=307"),
                            std::make_shared<SaveToString>(&body, kAnyBody));
  post.request->method = RequestMethod::Post;
  post.request->body = std::string(100000, 'x');
  runOne(post);

  EXPECT_EQ(post.request->status, RequestStatus::Success)
      << post.request->errorMessage;
  EXPECT_THAT(body, HasSubstr("method: POST\npath: /echo\n"));
  EXPECT_THAT(body, HasSubstr("body-length: 100000\n\n" + post.request->body));
}

// A resumed upload makes libcurl seek into the body before sending: within
// the body the rest is sent, past its end the attempt fails and says why.
TEST_F(NetQueueTest, ResumedUploadSeeksIntoTheBody) {
  std::string sent;
  Queued inside = makeRequest(server().http_url("/echo"),
                              std::make_shared<SaveToString>(&sent, kAnyBody));
  inside.request->method = RequestMethod::Put;
  inside.request->body = "payload bytes";
  // The first 5 of 13 bytes, "paylo", are skipped, so 8 are sent, beginning with "ad".
  inside.request->resumeFrom = 5;
  runOne(inside);
  EXPECT_EQ(inside.request->status, RequestStatus::Success)
      << inside.request->errorMessage;
  EXPECT_THAT(sent, HasSubstr("body-length: 8\n\nad bytes"));

  Queued past = makeRequest(server().http_url("/echo?tag=seek-past"));
  past.request->method = RequestMethod::Post;
  past.request->body = "payload bytes";
  // Position 20 lies beyond the 13 bytes, so the seek is refused. The hit count of 0 shows that no
  // request reached the server, not even one with a wrong or empty body.
  past.request->resumeFrom = 20;
  runOne(past);
  EXPECT_EQ(past.request->status, RequestStatus::Failed);
  EXPECT_EQ(server().hits("seek-past"), 0);
  EXPECT_THAT(log().messages("NetQueue: CURL seek callback"),
              ElementsAre("NetQueue: CURL seek callback out of bounds: 20 "
                          "size: 13"));
}

TEST_F(NetQueueTest, ProgressCountsBytesBothWays) {
  auto handler = std::make_shared<RecordingHandler>();
  Queued post = makeRequest(
      server().http_url("/slow?bytes=200&chunk=50&delay_ms=40"), handler);
  post.request->method = RequestMethod::Post;
  // 100 bytes go up and 200 come down, so the full total is 300. A report strictly between 100 and
  // 300 shows that the upload stays in the sum while the body arrives.
  post.request->body = std::string(100, 'u');
  runOne(post);

  ASSERT_EQ(post.request->status, RequestStatus::Success);
  ASSERT_FALSE(handler->reports.empty());
  for (const auto& [now, total] : handler->reports) {
    // Has to hold for the early reports too, or a progress display could pass 100 percent.
    EXPECT_LE(now, total) << now << " of " << total;
  }
  // Uploaded, then part of the body received.
  EXPECT_THAT(handler->reports,
              Contains(::testing::Pair(::testing::AllOf(::testing::Gt(100),
                                                        ::testing::Lt(300)),
                                       300)));
  // The last report must reach the total, so a listener sees the transfer complete.
  EXPECT_EQ(handler->reports.back(), std::make_pair(300LL, 300LL));
}

TEST_F(NetQueueTest, RedirectsAndTheirCookiesAreFollowed) {
  std::string chain;
  Queued chained = makeRequest(server().http_url("/redirect/chain/3"),
                               std::make_shared<SaveToString>(&chain, kAnyBody));
  runOne(chained);
  EXPECT_EQ(chained.request->status, RequestStatus::Success);
  EXPECT_EQ(chain, "end of chain\n");

  // The cookie is set by the redirect answer itself, so it has to be kept inside the one request
  // and sent with its second hop.
  std::string echo;
  Queued cookie =
      makeRequest(server().http_url("/redirect?to=/echo&set-cookie=session=42"),
                  std::make_shared<SaveToString>(&echo, kAnyBody));
  runOne(cookie);
  EXPECT_EQ(cookie.request->status, RequestStatus::Success);
  EXPECT_THAT(echo, HasSubstr("cookie: session=42\n"));
}

TEST_F(NetQueueTest, ARequestOverHttpsIsRedirectedOverHttpsOnly) {
  struct Case {
    const char* name;
    std::string from;  // the route "/redirect?to=" on one of the servers
    std::string to;    // where it sends the request on
    RequestStatus status;
  };
  // Replaces the five letters of "https" with capitals. A scheme is not case-sensitive, so the
  // rule must hold for this spelling as well.
  auto capitals = [](std::string url) { return url.replace(0, 5, "HTTPS"); };
  const std::vector<Case> cases = {
      {"https to http", server().https_url("/redirect?to="), server().http_url("/echo"),
       RequestStatus::Failed},
      {"HTTPS in capitals to http", capitals(server().https_url("/redirect?to=")),
       server().http_url("/echo"), RequestStatus::Failed},
      {"https to https", server().https_url("/redirect?to="), server().https_url("/echo"),
       RequestStatus::Success},
      {"http to http", server().http_url("/redirect?to="), server().http_url("/echo"),
       RequestStatus::Success},
      {"http to https", server().http_url("/redirect?to="), server().https_url("/echo"),
       RequestStatus::Success},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // The tag is part of the redirect's target, so a hit means that the second hop was really
    // sent. For the refused cases the count has to be 0: a Failed status alone would not show that
    // nothing went out in plain text.
    const std::string tag = "redirected-" + std::to_string(i);
    std::string body;
    Queued queued = makeRequest(c.from + c.to + "?tag=" + tag,
                                std::make_shared<SaveToString>(&body, kAnyBody));
    runOne(queued);
    EXPECT_EQ(queued.request->status, c.status) << queued.request->errorMessage;
    EXPECT_EQ(server().hits(tag), c.status == RequestStatus::Success ? 1 : 0);
  }
}

TEST_F(NetQueueTest, GzipBodiesArriveDecoded) {
  std::string body;
  Queued gzip = makeRequest(server().http_url("/gzip?bytes=5000"),
                            std::make_shared<SaveToString>(&body, kAnyBody));
  runOne(gzip);

  EXPECT_EQ(gzip.request->status, RequestStatus::Success);
  // Counts the decoded bytes; the compressed form on the wire has another size.
  EXPECT_EQ(body.size(), 5000u);
  EXPECT_THAT(body, HasSubstr("brenik gzip test line"));
  // The server repeats in this response header which encodings the client offered, so the test
  // also sees that gzip was asked for.
  EXPECT_THAT(gzip.request->responseHeaders["X-Client-Accept-Encoding"],
              HasSubstr("gzip"));
}

TEST_F(NetQueueTest, HttpCodeDecidesSuccess) {
  struct Case {
    int code;
    RequestStatus status;
  };
  // 399 is still a success and 404 is not. The handler's record and the final status are both
  // compared, since finish could change the status in between.
  for (const Case& c :
       {Case{200, RequestStatus::Success}, Case{399, RequestStatus::Success},
        Case{404, RequestStatus::Failed}, Case{500, RequestStatus::Failed}}) {
    SCOPED_TRACE(c.code);
    auto handler = std::make_shared<RecordingHandler>();
    Queued status = makeRequest(
        server().http_url("/status/" + std::to_string(c.code)), handler);
    runOne(status);

    ASSERT_EQ(handler->finished.size(), 1u);
    EXPECT_EQ(handler->finished[0].status, c.status);
    EXPECT_EQ(handler->finished[0].httpCode, c.code);
    // An HTTP error is a completed transfer, so there is no transfer error to describe and the
    // code alone tells the reason.
    EXPECT_EQ(handler->finished[0].errorMessage, "");
    EXPECT_EQ(status.request->status, c.status);
    EXPECT_EQ(status.request->httpCode, c.code);
  }
}

// The page of an HTTP error reply is no part of what was asked for: it never
// reaches the handler, so no handler writes it or counts it against a
// limit, and the attempt concludes as the reply did. A reply under 400
// keeps its body, and its limit.
TEST_F(NetQueueTest, AnErrorReplyKeepsItsPageFromTheHandler) {
  const std::string page(4096, 'p');
  struct Case {
    int code;
    RequestStatus status;
    std::string body;  // what the handler collects
    std::size_t attempts;
  };
  for (const Case& c : {Case{399, RequestStatus::Success, page, 1},
                        Case{400, RequestStatus::Failed, "", 2},
                        Case{404, RequestStatus::Failed, "", 2},
                        Case{503, RequestStatus::Failed, "", 2}}) {
    SCOPED_TRACE(c.code);
    LogLines& lines = LogLines::install();
    const std::string url =
        server().http_url("/status/" + std::to_string(c.code) + "?body=" + page);
    auto recording = std::make_shared<RecordingHandler>(1);
    Queued recorded = makeRequest(url, recording);
    runOne(recorded);

    EXPECT_EQ(recorded.request->status, c.status);
    EXPECT_EQ(recorded.request->httpCode, c.code);
    EXPECT_TRUE(recording->body == c.body) << recording->body.size() << " bytes";
    ASSERT_EQ(recording->finished.size(), c.attempts);
    for (const RecordingHandler::Outcome& attempt : recording->finished) {
      EXPECT_EQ(attempt.status, c.status);
      EXPECT_EQ(attempt.httpCode, c.code);
      EXPECT_EQ(attempt.errorMessage, "");
    }
    EXPECT_THAT(lines.messages("NetQueue: Action failed in handler write: "), IsEmpty());

    // The product manifest's handler, with a limit the page passes.
    std::string text;
    Queued saved =
        makeRequest(url, std::make_shared<SaveToString>(&text, BodyLimit::announced(10)));
    runOne(saved);
    const std::size_t heldToTheLimit = c.code < 400 ? 1 : 0;
    EXPECT_EQ(saved.request->status, RequestStatus::Failed);
    EXPECT_EQ(saved.request->httpCode, c.code);
    EXPECT_LE(text.size(), c.code < 400 ? 10u : 0u);
    EXPECT_EQ(lines.messages("The response of " + url + " is larger than").size(),
              heldToTheLimit);
    EXPECT_EQ(lines.messages("NetQueue: Action failed in handler write: ").size(),
              heldToTheLimit);
  }
}

// Transfers that end without an answer, each with the status and the
// breadcrumb line that name its end.
TEST_F(NetQueueTest, TransferFailuresAreClassified) {
  // 200 chunks of 10 bytes, one every 50 ms, take about 10 s. That is far beyond the 300 ms limit
  // and leaves time to abort on the way.
  const std::string slow = "/slow?bytes=2000&chunk=10&delay_ms=50";
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(closedPort()) + "/echo";
  auto keep = [] {
    auto handler = std::make_shared<RecordingHandler>();
    // An answer of Failed would replace the classified status, and TimedOut or Aborted could no
    // longer be told apart.
    handler->answer = KEEP_CLASSIFIED;
    return handler;
  };
  struct Case {
    const char* name;
    std::string url;
    std::function<std::shared_ptr<NetHandler>()> handler;
    std::function<void(NetRequest&)> prepare;
    std::function<void(NetQueueSettings&)> tune;
    RequestStatus status;
    // The breadcrumb line, without the request's URL that ends it.
    std::function<std::string(const NetRequest&)> breadcrumb;
  };
  auto text = [](std::string t) {
    return [t](const NetRequest&) { return t; };
  };
  // Built after the run, because the line quotes the request's error message, which is not known
  // when the table is written.
  auto otherResult = [](int result) {
    return [result](const NetRequest& r) {
      return "NetQueue: Action failed with result \"" + r.errorMessage +
             "\" (" + std::to_string(result) + ") : ";
    };
  };
  const std::vector<Case> cases = {
      {"time limit", server().http_url(slow), nullptr,
       [](NetRequest& r) { r.timeoutMs = 300; }, nullptr,
       RequestStatus::TimedOut, text("NetQueue: Action timed out: ")},
      {"stalled body", server().http_url("/stall?bytes=10&hold_ms=20000"),
       nullptr, nullptr,
       [](NetQueueSettings& s) {
         // The server sends 10 bytes and then holds for 20 s. Less than 1000 bytes per second for
         // 1 s ends the transfer early, and this counts as a time-out like the overall limit.
         s.lowSpeedTime = 1;
         s.lowSpeedLimit = 1000;
       },
       RequestStatus::TimedOut, text("NetQueue: Action timed out: ")},
      {"abort flag", server().http_url(slow), nullptr,
       [](NetRequest& r) { r.abort = 1; }, nullptr, RequestStatus::Aborted,
       text("NetQueue: Action aborted: ")},
      {"abort from write", server().http_url(slow),
       [&] {
         auto handler = keep();
         // The write itself succeeds here, so the result must be Aborted and not the failure of a
         // refused write.
         handler->abortOnWrite = true;
         return handler;
       },
       nullptr, nullptr, RequestStatus::Aborted,
       text("NetQueue: Action aborted: ")},
      {"write refused", server().http_url("/bytes/1000"),
       [&] {
         auto handler = keep();
         handler->writeAnswer = 1;
         return handler;
       },
       nullptr, nullptr, RequestStatus::Failed,
       text("NetQueue: Action failed in handler write: ")},
      {"refused port", refused, nullptr, nullptr, nullptr,
       RequestStatus::Failed, otherResult(CURLE_COULDNT_CONNECT)},
      {"redirect loop", server().http_url("/redirect/loop"), nullptr, nullptr,
       nullptr, RequestStatus::Failed, otherResult(CURLE_TOO_MANY_REDIRECTS)},
      {"redirect to ftp",
       server().http_url("/redirect?to=ftp://127.0.0.1:1/file"), nullptr,
       nullptr, nullptr, RequestStatus::Failed,
       otherResult(CURLE_UNSUPPORTED_PROTOCOL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, because several cases use the same URL and would otherwise find each
    // other's lines.
    LogLines& lines = LogLines::install();
    Queued queued = makeRequest(c.url, c.handler ? c.handler() : nullptr);
    if (c.prepare) c.prepare(*queued.request);
    NetQueueSettings tuned = settings();
    if (c.tune) c.tune(tuned);
    runOne(queued, tuned);

    EXPECT_EQ(queued.request->status, c.status);
    // Looks for one line among others, since further lines about the same action may start with
    // the same words.
    EXPECT_THAT(lines.messages("NetQueue: Action "),
                Contains(c.breadcrumb(*queued.request) + c.url));
  }
}

// Settles each attempt's body late, from a thread of its own, with a given
// answer, and records whether that had happened when finish ran.
class LateSettlingHandler : public RecordingHandler {
 public:
  explicit LateSettlingHandler(bool written) : written_(written) {}
  ~LateSettlingHandler() override {
    // The settler threads use this object, so they have to end before its members go. A request
    // can be done while its settler is still returning from the call.
    for (std::thread& settler : settlers_) settler.join();
  }

  void settle(NetRequest*, BodySettled settled) override {
    settlers_.emplace_back([this, settled = std::move(settled)] {
      // The delay puts the answer well after the end of this short transfer, so a queue that did
      // not wait would call finish first and record false.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Must come before settled: that call lets the queue go on to finish, which may read the
      // flag at once from another thread.
      settledBefore_ = true;
      settled(written_);
    });
  }

  int finish(NetRequest* request) override {
    // Reading and clearing in one step means that a further attempt has to be settled again to
    // record true.
    finishedAfterSettle.push_back(settledBefore_.exchange(false));
    return RecordingHandler::finish(request);
  }

  std::vector<bool> finishedAfterSettle;

 private:
  const bool written_;
  std::atomic<bool> settledBefore_{false};
  std::vector<std::thread> settlers_;
};

// A handler may still be busy with a body when its transfer ends: the queue
// judges the attempt once the handler settled it, and a body settled as not
// written fails the attempt as a write that refused the bytes does.
TEST_F(NetQueueTest, AnAttemptIsJudgedOnceItsBodyWasSettled) {
  const std::string url = server().http_url("/bytes/1000");
  // The yardstick: a write that refuses its bytes. The message and HTTP code it leaves behind are
  // compared below with those of a body settled as not written.
  auto refusing = std::make_shared<RecordingHandler>();
  refusing->answer = KEEP_CLASSIFIED;
  refusing->writeAnswer = 1;
  Queued refused = makeRequest(url, refusing);
  runOne(refused);
  ASSERT_EQ(refusing->finished.size(), 1u);

  for (const bool written : {true, false}) {
    SCOPED_TRACE(written);
    LogLines& lines = LogLines::install();
    auto late = std::make_shared<LateSettlingHandler>(written);
    late->answer = KEEP_CLASSIFIED;
    Queued queued = makeRequest(url, late);
    runOne(queued);

    // A single true means one attempt, whose finish ran after the body was settled.
    EXPECT_THAT(late->finishedAfterSettle, ElementsAre(true));
    ASSERT_EQ(late->finished.size(), 1u);
    if (written) {
      EXPECT_EQ(queued.request->status, RequestStatus::Success);
      EXPECT_EQ(late->finished[0].errorMessage, "");
      continue;
    }
    EXPECT_EQ(queued.request->status, RequestStatus::Failed);
    EXPECT_EQ(late->finished[0].errorMessage, refusing->finished[0].errorMessage);
    EXPECT_EQ(late->finished[0].httpCode, refusing->finished[0].httpCode);
    EXPECT_THAT(lines.messages("NetQueue: Action failed in handler write: "),
                ElementsAre("NetQueue: Action failed in handler write: " + url));
  }
}

TEST_F(NetQueueTest, DefaultHandlerTurnsEveryFailureIntoFailed) {
  auto handler = std::make_shared<NetHandler>();
  const std::string url =
      server().http_url("/slow?bytes=2000&chunk=10&delay_ms=50");
  Queued timed = makeRequest(url, handler);
  // The attempt is first classified as TimedOut. The plain handler answers Failed to anything but
  // success, and that answer becomes the final status, with a log line of its own.
  timed.request->timeoutMs = 300;
  runOne(timed);

  EXPECT_EQ(timed.request->status, RequestStatus::Failed);
  EXPECT_THAT(log().messages("NetQueue: Action failed in finalization: "),
              ElementsAre("NetQueue: Action failed in finalization: " + url));
}

TEST_F(NetQueueTest, SevenRequestsRunAtMostSixAtOnceInQueueOrder) {
  NetQueue queue(settings());
  std::vector<Queued> requests;
  std::vector<std::string> urls;
  for (int i = 0; i < 7; ++i) {
    urls.push_back(server().http_url("/gate/seven?id=" + std::to_string(i)));
    requests.push_back(makeRequest(urls.back()));
    queue.queue_action(requests.back().request);
  }
  // Six requests at the gate at the same moment prove that the slots are really used in parallel;
  // the check after it proves the upper bound.
  ASSERT_TRUE(server().gate_wait("seven", 6, 10s));
  // The seventh must wait for a free slot, however long the six are held.
  EXPECT_FALSE(server().gate_wait("seven", 7, 500ms));
  EXPECT_EQ(server().stats("seven").current, 6);

  // Frees exactly one slot, so the arrival of the seventh request is due to that one ending.
  server().gate_release("seven", 1);
  EXPECT_TRUE(server().gate_wait("seven", 7, 10s));
  server().gate_open("seven");
  for (Queued& request : requests) {
    ASSERT_TRUE(completes(request));
    EXPECT_EQ(request.request->status, RequestStatus::Success);
  }
  // The highest number over the whole run, which also covers the moments between the checks above.
  EXPECT_EQ(server().stats("seven").max, 6);
  std::vector<std::string> started;
  for (const std::string& url : urls) {
    started.push_back("NetQueue: Starting net action " + url);
  }
  // The start lines are compared and not the arrivals, because parallel connections may reach the
  // server in another order.
  EXPECT_THAT(log().messages("NetQueue: Starting net action "),
              ElementsAreArray(started));
}

TEST_F(NetQueueTest, RetryJoinsTheLineBehindWaitingRequests) {
  NetQueue queue(settings());
  std::vector<Queued> held;
  // Six held requests fill the slots, so the flaky and the echo request have to wait in line.
  for (int i = 0; i < 6; ++i) {
    held.push_back(makeRequest(server().http_url("/gate/line")));
    queue.queue_action(held.back().request);
  }
  ASSERT_TRUE(server().gate_wait("line", 6, 10s));
  const std::string flakyUrl = server().http_url("/flaky/line?fail=1");
  const std::string echoUrl = server().http_url("/echo");
  Queued flaky = makeRequest(flakyUrl, std::make_shared<RetryHandler>(1));
  Queued echo = makeRequest(echoUrl);
  queue.queue_action(flaky.request);
  queue.queue_action(echo.request);

  // With a single free slot the waiting requests run one after the other. The flaky one fails once
  // and goes to the back, so the order is flaky, echo, flaky; a retry put at the front would start
  // before the echo.
  server().gate_release("line", 1);  // one slot for the flaky request
  ASSERT_TRUE(completes(flaky));
  server().gate_open("line");
  ASSERT_TRUE(completes(echo));

  EXPECT_EQ(flaky.request->status, RequestStatus::Success);
  std::vector<std::string> starts;
  for (const std::string& message :
       log().messages("NetQueue: Starting net action ")) {
    // Leaves out the six held requests, whose start lines come first and say nothing about the
    // order in question.
    if (message.find("/gate/") == std::string::npos) starts.push_back(message);
  }
  EXPECT_THAT(starts, ElementsAre("NetQueue: Starting net action " + flakyUrl,
                                  "NetQueue: Starting net action " + echoUrl,
                                  "NetQueue: Starting net action " + flakyUrl));
}

TEST_F(NetQueueTest, FailedAttemptsAreRetriedWithinTheBudget) {
  struct Case {
    const char* name;
    const char* query;
    std::int32_t budget;
    int attempts;
    RequestStatus status;
    std::int32_t httpCode;
  };
  // The budget counts retries, so attempts are at most budget + 1. With two failures and a budget
  // of 2 the third attempt succeeds; with three failures and a budget of 1 the second is the last
  // and its 503 stays. A dropped connection is retried like an HTTP error.
  for (const Case& c :
       {Case{"recovers", "fail=2", 2, 3, RequestStatus::Success, 200},
        Case{"budget spent", "fail=3", 1, 2, RequestStatus::Failed, 503},
        Case{"dropped connection", "fail=1&mode=drop", 1, 2,
             RequestStatus::Success, 200}}) {
    SCOPED_TRACE(c.name);
    std::string name = std::string("retry-") + c.name;
    // The name becomes part of the URL path, where a space is not allowed.
    std::replace(name.begin(), name.end(), ' ', '-');
    auto handler = std::make_shared<RecordingHandler>(c.budget);
    Queued flaky = makeRequest(
        server().http_url("/flaky/" + name + "?" + c.query), handler);
    runOne(flaky);

    EXPECT_EQ(flaky.request->status, c.status);
    EXPECT_EQ(flaky.request->httpCode, c.httpCode);
    EXPECT_EQ(server().hits("flaky:" + name), c.attempts);
    EXPECT_EQ(handler->finished.size(), static_cast<std::size_t>(c.attempts));
    // A reset belongs between two attempts, so there is one fewer than attempts, and none after
    // the last.
    EXPECT_EQ(handler->resets, c.attempts - 1);
    // Every attempt starts from a reset outcome.
    for (const RecordingHandler::Outcome& start : handler->attemptStarts) {
      EXPECT_EQ(start.status, RequestStatus::None);
      EXPECT_EQ(start.httpCode, NetRequest::NO_HTTP_CODE);
    }
  }
}

TEST_F(NetQueueTest, WithoutNetworkRequestsCompleteAsNoConnection) {
  std::atomic<int> probes{0};
  NetQueueSettings offline = settings();
  offline.networkProbe = [&probes] {
    ++probes;
    return false;
  };
  NetQueue queue(offline);
  // Filled beforehand to show that an attempt made without a network leaves the caller's string
  // alone when no retry is granted.
  std::string body = "kept";
  Queued once = makeRequest(server().http_url("/echo?tag=offline"),
                            std::make_shared<SaveToString>(&body, kAnyBody));
  auto retrying = std::make_shared<RecordingHandler>(3);
  Queued parked = makeRequest(server().http_url("/echo?tag=offline"), retrying);
  queue.queue_action(once.request);
  queue.queue_action(parked.request);
  ASSERT_TRUE(completes(once));
  ASSERT_TRUE(completes(parked));

  for (Queued* q : {&once, &parked}) {
    EXPECT_EQ(q->request->status, RequestStatus::NoConnection);
    EXPECT_EQ(q->request->httpCode, 0);
    EXPECT_EQ(q->request->errorMessage, "No network connection available");
  }
  EXPECT_EQ(body, "kept");
  // The first attempt and three retries. Each of them is reported to the handler although none was
  // sent, so being offline uses up the budget too.
  ASSERT_EQ(retrying->finished.size(), 4u);
  EXPECT_EQ(retrying->finished[0].status, RequestStatus::NoConnection);
  EXPECT_EQ(retrying->tries, 3);
  EXPECT_EQ(server().hits("offline"), 0);
  // Both requests with their five attempts rely on the first answer of the probe.
  EXPECT_EQ(probes.load(), 1) << "the answer is cached";
}

TEST_F(NetQueueTest, ParkedRequestRunsOnceTheNetworkIsBack) {
  std::atomic<int> probes{0};
  NetQueueSettings flapping = settings();
  // With 0 seconds the earlier answer is not reused, so a later attempt sees that the network has
  // changed.
  flapping.networkCheckSeconds = 0;
  // The first two probes say no and the third says yes, so the third attempt is the one that runs.
  // The budget of 5 leaves room for the two lost ones.
  flapping.networkProbe = [&probes] { return ++probes > 2; };
  auto handler = std::make_shared<RecordingHandler>(5);
  Queued request =
      makeRequest(server().http_url("/echo?tag=comeback"), handler);
  runOne(request, flapping);

  EXPECT_EQ(request.request->status, RequestStatus::Success);
  ASSERT_EQ(handler->finished.size(), 3u);
  EXPECT_EQ(handler->finished[0].status, RequestStatus::NoConnection);
  EXPECT_EQ(handler->finished[1].status, RequestStatus::NoConnection);
  EXPECT_EQ(handler->finished[2].status, RequestStatus::Success);
  // The two offline attempts never reached the server; the single hit is the successful one.
  EXPECT_EQ(server().hits("comeback"), 1);
}

TEST_F(NetQueueTest, PinnedKeysAndAuthoritiesDecideWhoIsTrusted) {
  struct Case {
    const char* name;
    std::string url;
    std::vector<std::string> pins;
    RequestStatus status;
  };
  const std::string right = server().server_key_pin();
  const std::string wrong = server().other_server_key_pin();
  // One matching pin in the list is enough. A pin does not replace the check of the authority: a
  // server of the other authority fails even with its own key pinned. A pinned request must also
  // stay on HTTPS, because plain HTTP has no key to compare.
  const std::vector<Case> cases = {
      {"right key",
       server().https_url("/echo"),
       {right},
       RequestStatus::Success},
      {"right key second",
       server().https_url("/echo"),
       {wrong, right},
       RequestStatus::Success},
      {"wrong key",
       server().https_url("/echo"),
       {wrong},
       RequestStatus::Failed},
      {"other authority",
       server().other_ca_url("/echo"),
       {},
       RequestStatus::Failed},
      {"other authority, its key pinned",
       server().other_ca_url("/echo"),
       {wrong},
       RequestStatus::Failed},
      {"right key, redirected to plain HTTP",
       server().https_url("/redirect?to=" + server().http_url("/echo")),
       {right},
       RequestStatus::Failed},
      {"right key, redirected within HTTPS",
       server().https_url("/redirect?to=/echo"),
       {right},
       RequestStatus::Success},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Queued queued = makeRequest(c.url);
    queued.request->pinnedKeys = c.pins;
    runOne(queued);
    EXPECT_EQ(queued.request->status, c.status) << queued.request->errorMessage;
  }
}

TEST_F(NetQueueTest, SystemTrustStoreIsTheDefault) {
  NetQueueSettings system = settings();
  // An empty path selects the system's store, which does not know the test authority. The
  // connection fails before any HTTP answer, hence the code 0.
  system.caBundlePath.clear();
  Queued queued = makeRequest(server().https_url("/echo"));
  runOne(queued, system);
  EXPECT_EQ(queued.request->status, RequestStatus::Failed);
  EXPECT_EQ(queued.request->httpCode, 0);
}

TEST_F(NetQueueTest, RefusedPinningFailsInsteadOfRunningUnpinned) {
  // libcurl refuses option strings beyond its input limit (8 MB).
  auto handler = std::make_shared<RecordingHandler>(3);
  Queued queued =
      makeRequest(server().https_url("/echo?tag=unpinned"), handler);
  // 9 000 000 characters exceed the limit, so libcurl rejects the option itself and no key is ever
  // compared.
  queued.request->pinnedKeys = {std::string(9 * 1000 * 1000, 'A')};
  runOne(queued);

  const std::string text =
      "NetQueue: failed to pin certificates... we are slightly less safe.";
  EXPECT_EQ(queued.request->status, RequestStatus::Failed);
  EXPECT_EQ(queued.request->httpCode, 0);
  EXPECT_EQ(queued.request->errorMessage, text);
  // The important part: without its pin the request must not be sent at all.
  EXPECT_EQ(server().hits("unpinned"), 0);
  // Exactly one line, although the handler has a budget for three retries.
  EXPECT_THAT(log().messages(text), ElementsAre(text));
}

TEST_F(NetQueueTest, RefusedSecurityOptionFailsTheAttemptWithALogLine) {
  struct Case {
    const char* name;
    CURLoption option;
    std::vector<std::string> pins;
  };
  // Each option limits whom the transfer talks to or how that peer is checked. If one cannot be
  // set, the transfer would run with a weaker check than asked for, so the attempt has to fail
  // instead.
  const std::vector<Case> cases = {
      {"CURLOPT_PROTOCOLS_STR", CURLOPT_PROTOCOLS_STR, {}},
      {"CURLOPT_REDIR_PROTOCOLS_STR", CURLOPT_REDIR_PROTOCOLS_STR, {}},
      {"CURLOPT_SSL_VERIFYPEER", CURLOPT_SSL_VERIFYPEER, {}},
      {"CURLOPT_SSL_VERIFYHOST", CURLOPT_SSL_VERIFYHOST, {}},
      {"CURLOPT_CAINFO", CURLOPT_CAINFO, {}},
      // The redirect limit to HTTPS of a pinned request, after the pin.
      {"CURLOPT_REDIR_PROTOCOLS_STR", CURLOPT_REDIR_PROTOCOLS_STR,
       {server().server_key_pin()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogLines::install();  // each case reads only its own lines
    const std::string tag = std::string("refused-") + c.name;
    Queued queued = makeRequest(server().https_url("/echo?tag=" + tag),
                                std::make_shared<RecordingHandler>(3));
    queued.request->pinnedKeys = c.pins;
    {
      // This queue treats the given option as refused, which reaches failure paths that a working
      // libcurl would not take. The block ends the queue before the log is read.
      testing::RefusingNetQueue queue(settings(), {static_cast<int>(c.option)});
      queue.queue_action(queued.request);
      ASSERT_TRUE(completes(queued));
    }

    EXPECT_EQ(queued.request->status, RequestStatus::Failed);
    EXPECT_EQ(queued.request->httpCode, 0);
    EXPECT_EQ(queued.request->errorMessage,
              "Could not set up the transfer's security checks");
    EXPECT_EQ(server().hits(tag), 0);
    // Asks for at least one line and not for an exact number, so the test does not fix how often
    // the attempt is repeated.
    EXPECT_THAT(log().messages(std::string("NetQueue: libcurl refused ") +
                               c.name + ", so the transfer does not run: "),
                Not(IsEmpty()));
  }
}

TEST_F(NetQueueTest, CaBundleThatLibcurlRefusesFailsTheAttempt) {
  // libcurl refuses option strings beyond its input limit (8 MB).
  NetQueueSettings refusing = settings();
  // The same failure as in the table above, but caused by libcurl itself with a path of 9 000 000
  // characters.
  refusing.caBundlePath = std::string(9 * 1000 * 1000, 'c');
  Queued queued = makeRequest(server().https_url("/echo?tag=long-ca"));
  runOne(queued, refusing);
  EXPECT_EQ(queued.request->status, RequestStatus::Failed);
  EXPECT_EQ(server().hits("long-ca"), 0);
  EXPECT_THAT(log().messages("NetQueue: libcurl refused CURLOPT_CAINFO"),
              Not(IsEmpty()));
}

TEST_F(NetQueueTest, DestroyingABusyQueueWaitsForEveryRequest) {
  std::vector<Queued> requests;
  {
    // The inner scope destroys the queue while requests are pending. Eight slow ones exceed the
    // six slots, so some have not started yet, and the flaky one still needs its second attempt.
    // The destructor has to see them through.
    NetQueue queue(settings());
    for (int i = 0; i < 8; ++i) {
      requests.push_back(makeRequest(
          server().http_url("/slow?bytes=200&chunk=50&delay_ms=40")));
      queue.queue_action(requests.back().request);
    }
    requests.push_back(makeRequest(server().http_url("/flaky/busy?fail=1"),
                                   std::make_shared<RetryHandler>(1)));
    queue.queue_action(requests.back().request);
  }
  for (Queued& request : requests) {
    // A wait of 0 s only looks: each result must already be there once the destructor has
    // returned.
    ASSERT_EQ(request.done.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(request.request->status, RequestStatus::Success);
  }
}

}  // namespace
}  // namespace net
}  // namespace brenik
