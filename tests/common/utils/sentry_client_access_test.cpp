// Reaching the client through its one pointer, with and without a client.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/logging/captured_log.h"
#include "common/utils/recording_client.h"
#include "utils/SentryClient.h"

namespace {

using ::logging::testing::CapturedLog;
using ::sentry::testing::InstalledClient;
using ::sentry::testing::RecordingClient;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

TEST(ClientAccess, WithoutAClientTextsPassUnchangedAndNothingIsKept) {
  const std::string folder = "/Users/me/Library";
  EXPECT_EQ(sentry::safeFilter(folder + "/x"), folder + "/x");
  EXPECT_EQ(sentry::safeBlacklist(folder), folder);
  sentry::safeAddTag("os", "macOS");

  // A client made afterwards knows nothing of the folder.
  CapturedLog log;
  RecordingClient client(log);
  InstalledClient installed(&client);
  EXPECT_THAT(client.registered, IsEmpty());
  EXPECT_THAT(client.tags, IsEmpty());
  EXPECT_EQ(sentry::safeFilter(folder + "/x"), folder + "/x");
}

TEST(ClientAccess, WithAClientRegisteredFoldersAreScrubbed) {
  CapturedLog log;
  RecordingClient client(log);
  InstalledClient installed(&client);

  EXPECT_EQ(sentry::safeBlacklist("/Users/me"), "/Users/me");
  EXPECT_THAT(client.registered, ElementsAre("/Users/me"));
  EXPECT_EQ(sentry::safeFilter("/Users/me/Library/x"), ".../Library/x");
  sentry::safeAddTag("os", "macOS");
  EXPECT_THAT(client.tags, ElementsAre(Pair("os", "macOS")));

  ASSERT_EQ(client.otherCalls.size(), 3u);
  for (const auto& call : client.otherCalls) {
    EXPECT_TRUE(call.instanceMutexFree);
  }
}

}  // namespace
