// The block of information lines written after the settings are built.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuildConfig.h"
#include "Common.h"
#include "ProxyInformation.h"
#include "application/scratch_environment.h"
#include "common/utils/report_service.h"
#include "filesystem/path.h"
#include "logging/Internal.h"
#include "platform/platform.h"
#include "support/logging/captured_log.h"
#include "utils/SentryAPI.h"
#include "utils/SentryClientTesting.h"
#include "utils/Settings.h"

namespace {

using ::brenik::filesystem::path;
using ::logging::testing::CapturedLog;

// Keeps only severity and message, so the expected texts need not contain the other parts of a log
// line.
std::vector<std::string> messages(const CapturedLog& log) {
  return logging::testing::severityAndMessages(log.lines());
}

class InformationLinesTest : public ::testing::Test {
 protected:
  // Overwrites the paths with fixed ones, so that the expected lines do not depend on the machine.
  // They cover the forms that are shortened differently: absolute, relative, the root alone and
  // empty.
  InformationLinesTest() : settings(makeSettings()) {
    settings.executablePath = path::fromUnixyPath("/opt/my apps/Verdane.app/Contents/MacOS/bootstrap");
    settings.appDir = path::fromUnixyPath("relative/Contents");
    settings.workDir = path::fromUnixyPath("/");
    settings.launcherDir = path();
    settings.javaDir = path::fromUnixyPath("/home/someone/runtime/jre-x64");
    settings.tmpDir = path::fromUnixyPath("/tmp/VerdaneLauncher");
    settings.x64 = false;
  }
  // The proxy information is shared by the whole process. Resetting it keeps values set by one
  // test from adding proxy lines to the block that the next one expects.
  ~InformationLinesTest() override { ProxyInformation::instance = ProxyInformation(); }

  // Called from the constructor's initialiser list, so it may use only members declared before
  // settings.
  Settings makeSettings() {
    Settings made(args);
    return made;
  }

  // Of a longer path only the last part is shown: "/opt/my
  // apps/Verdane.app/Contents/MacOS/bootstrap" becomes "//.../bootstrap", and the relative
  // "relative/Contents" becomes "/.../Contents". The root and the empty path appear as they are.
  // Version and system name are asked for at run time, as they differ between builds and machines.
  std::vector<std::string> expectedBlock() const {
    return {
        "Info Native Launcher Version: " + BootstrapBuildConfig.bootstrapVersion,
        "Info Operating System: " + brenik::platform::getOSFriendlyName(),
        "Info Application Data directory: //.../verdane",
        "Info Executable Path: //.../bootstrap",
        "Info App Directory dir: /.../Contents",
        "Info Game data directory: /",
        "Info Launcher dir: ",
        "Info Java dir: //.../jre-x64",
        "Info TmpDir dir: //.../VerdaneLauncher",
        "Info x64: false",
    };
  }

  // The order of these members matters, since they are initialised from top to bottom: the
  // arguments need the environment's folder, and the settings need the arguments. The capture has
  // to exist before the settings are built.
  brenik::test::ScratchEnvironment environment;
  CapturedLog settingsLines;  // keeps what building the settings logs out of the tests' logs
  std::vector<std::string> args{"/bin/bootstrap", "--nativeStartupPath",
                                environment.folder().root().toUnixyPath()};
  Settings settings;
};

TEST_F(InformationLinesTest, TenShortenedLinesWithoutProxy) {
  CapturedLog log;
  printRuntimeInfo(settings);
  EXPECT_EQ(messages(log), expectedBlock());
}

TEST_F(InformationLinesTest, ProxyLinesTellOnlyWhichPartsArePresent) {
  struct Case {
    std::string autoConfig, manual, bypass;
    std::vector<std::string> extra;
  };
  // Proxy lines follow the ten fixed ones in the order automatic, manual, bypass. The expected
  // texts contain none of the configured values, so a line that gave away an address or a host
  // list would fail. The space at the end of the bypass line is part of the message.
  const Case cases[] = {
      {"", "", "localhost,*.local", {"Info A Proxy bypass list is used "}},
      {"http://wpad/proxy.pac", "", "", {"Info Auto configured proxy is used"}},
      {"", "proxy:3128", "", {"Info Specified proxy is used"}},
      {"http://wpad/proxy.pac", "proxy:3128", "localhost",
       {"Info Auto configured proxy is used", "Info Specified proxy is used",
        "Info A Proxy bypass list is used "}},
  };
  for (const Case& c : cases) {
    // All three values are assigned in each round, so nothing is left over from the case before.
    ProxyInformation::instance.autoConfigURL = c.autoConfig;
    ProxyInformation::instance.manualProxy = c.manual;
    ProxyInformation::instance.bypassList = c.bypass;
    CapturedLog log;
    printRuntimeInfo(settings);
    std::vector<std::string> expected = expectedBlock();
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(messages(log), expected) << c.autoConfig << "|" << c.manual << "|" << c.bypass;
  }
}

TEST_F(InformationLinesTest, EachLineIsAConfigBreadCrumb) {
  sentry::SentryClient client("launcher-bootstrap@1", "", "", "");
  // Declared after the client it points to, and therefore destroyed before it.
  sentry::testing::InstalledClient installed(&client);
  CapturedLog log;
  printRuntimeInfo(settings);

  const auto crumbs = sentry::testing::SentryClientPeer::breadCrumbs(client);
  const std::vector<std::string> lines = log.lines();
  // These two stop the test on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(crumbs.size(), 10u);
  ASSERT_EQ(lines.size(), 10u);
  for (std::size_t i = 0; i < crumbs.size(); ++i) {
    EXPECT_EQ(crumbs[i].category, "config") << i;
    EXPECT_EQ(crumbs[i].level, "info") << i;
    EXPECT_EQ(crumbs[i].type, "default") << i;
    // The crumb carries the complete log line, not just the message part that the other tests
    // compare.
    EXPECT_EQ(crumbs[i].message, lines[i]) << i;
  }
}

TEST_F(InformationLinesTest, RegisteredFoldersAreScrubbedInsteadOfShortened) {
  sentry::SentryClient client("launcher-bootstrap@1", "", "", "");
  sentry::testing::InstalledClient installed(&client);
  // Has to come before the printing. The registered folder is then replaced by "..." and the rest
  // of the path is kept, giving ".../runtime/jre-x64" where the block above has "//.../jre-x64".
  sentry::safeBlacklist("/home/someone");
  CapturedLog log;
  printRuntimeInfo(settings);
  EXPECT_THAT(messages(log), ::testing::Contains("Info Java dir: .../runtime/jre-x64"));
}

}  // namespace
