#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "net/NetHandler.h"
#include "net/NetRequest.h"

namespace brenik {
namespace net {
namespace {

TEST(NetRequestTest, TakesTheHostFromTheUrl) {
  struct Case {
    std::string url;
    std::string host;
  } cases[] = {
      {"https://example.com:8443/v1/x.json", "example.com"},
      {"http://example.com/a/b", "example.com"},
      {"https://example.com", "example.com"},
      {"http://h?q=1", "h?q=1"},
      {"https://user@host.example/x", "host.example"},
      {"https://user:secret@host.example/x", "user"},
      {"http://a@b@c/x", "c"},
      {"http://a@@/x", "@"},
      {"http://@host/", "@host"},
      {"ftp://example.com/x", ""},
      {"HTTPS://example.com/x", ""},
      {"https://", ""},
      {"https:///x", ""},
      {"", ""},
      {"http://host\n/x", "host\n"},
      {"http://host/x\ny", ""},
      {"http://host:80\r", ""},
  };
  // The host is what this pattern's second group captures.
  const std::regex shape("https?://([^/:]+@)?([^/:]+).*");
  for (const Case& c : cases) {
    std::smatch match;
    const std::string oracle =
        std::regex_match(c.url, match, shape) ? match[2].str() : "";
    ASSERT_EQ(oracle, c.host)
        << "case table disagrees with the pattern: " << c.url;
    NetRequest request(c.url);
    EXPECT_EQ(request.getHost(), c.host) << c.url;
    EXPECT_EQ(request.url, c.url);
  }
}

TEST(NetRequestTest, AVeryLongUrlStillYieldsItsHost) {
  const std::string url = "https://cdn.example/" + std::string(2 << 20, 'a');
  EXPECT_EQ(NetRequest(url).getHost(), "cdn.example");
}

TEST(NetRequestTest, StartsWithoutOutcomeAndResetsToIt) {
  NetRequest request("https://example.com/x");
  EXPECT_EQ(request.status, RequestStatus::None);
  EXPECT_EQ(request.httpCode, -100);
  EXPECT_EQ(request.method, RequestMethod::Get);
  EXPECT_EQ(request.abort.load(), 0);
  EXPECT_EQ(request.timeoutMs, 0);
  EXPECT_EQ(request.resumeFrom, 0);
  EXPECT_EQ(request.getHandler(), nullptr);

  request.status = RequestStatus::Failed;
  request.httpCode = 503;
  request.errorMessage = "boom";
  request.responseHeaders["Retry-After"] = " 120\r\n";
  request.resetOutcome();
  EXPECT_EQ(request.status, RequestStatus::None);
  EXPECT_EQ(request.httpCode, -100);
  EXPECT_TRUE(request.errorMessage.empty());
  EXPECT_TRUE(request.responseHeaders.empty());
}

TEST(NetRequestTest, DescribesItselfByUrlOrByHost) {
  NetRequest request("https://example.com/secret/path");
  EXPECT_EQ(request.getDescription(), "https://example.com/secret/path");
  request.describeByHost = true;
  EXPECT_EQ(request.getDescription(), "example.com");

  NetRequest other("ftp://example.com/x");
  EXPECT_EQ(other.getDescription(), "ftp://example.com/x");
}

TEST(NetRequestTest, SetHandlerSharesTheHandler) {
  auto handler = std::make_shared<NetHandler>();
  NetRequest request("https://example.com/");
  request.setHandler(handler);
  EXPECT_EQ(request.getHandler(), handler);
  EXPECT_EQ(handler.use_count(), 2);  // ours and the record's
}

TEST(NetRequestTest, SetContentTypeKeepsOneHeader) {
  NetRequest request("https://example.com/");
  request.setContentType("text/plain");
  request.setContentType("application/json");
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers.at("Content-Type"), "application/json");
}

TEST(NetRequestTest, DumpsNonEmptyHeadersThenTheBody) {
  NetRequest request("https://example.com/");
  request.headers["X-Empty"] = "";
  request.headers["Accept"] = "text/plain";
  request.headers[""] = "no key";
  request.body = "!";
  EXPECT_EQ(request.debugGetRequestString(), "Accept:text/plain\n\n!");
}

}  // namespace
}  // namespace net
}  // namespace brenik
