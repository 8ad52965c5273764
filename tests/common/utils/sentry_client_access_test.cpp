// Reaching the client through its one pointer, with and without a client.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/utils/report_service.h"
#include "utils/SentryAPI.h"
#include "utils/SentryClientTesting.h"

namespace {

using ::sentry::SentryClient;
using ::sentry::testing::InstalledClient;
using ::sentry::testing::SentryClientPeer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ClientAccess, WithoutAClientTextsPassUnchangedAndNothingIsKept) {
  const std::string folder = "/Users/me/Library";
  EXPECT_EQ(sentry::safeFilter(folder + "/x"), folder + "/x");
  EXPECT_EQ(sentry::safeBlacklist(folder), folder);
  sentry::safeAddTag("os", "macOS");

  // A client made afterwards knows nothing of the folder.
  // Sends nothing: no host, project or key.
  SentryClient client("release", "", "", "");
  InstalledClient installed(&client);
  EXPECT_THAT(SentryClientPeer::scrubList(client), IsEmpty());
  EXPECT_THAT(SentryClientPeer::currentEvent(client).tags, IsEmpty());
  EXPECT_EQ(sentry::safeFilter(folder + "/x"), folder + "/x");
}

TEST(ClientAccess, WithAClientRegisteredFoldersAreScrubbed) {
  // Sends nothing: no host, project or key.
  SentryClient client("release", "", "", "");
  InstalledClient installed(&client);

  EXPECT_EQ(sentry::safeBlacklist("/Users/me"), "/Users/me");
  EXPECT_THAT(SentryClientPeer::scrubList(client), ElementsAre("/Users/me"));
  EXPECT_EQ(sentry::safeFilter("/Users/me/Library/x"), ".../Library/x");
  sentry::safeAddTag("os", "macOS");
  EXPECT_THAT(SentryClientPeer::currentEvent(client).tags,
              ElementsAre(ElementsAre("os", "macOS")));
}

}  // namespace
