/*
 * Checks the arguments and working folder StartJar gives to Java, by placing a recording program
 * where the Java executable is looked for and reading back its runs. The platform name and the
 * proxy are process-wide, so scoped objects set them for one case; the folders come from a
 * Settings that each test adjusts before the start.
 */
#include "tasks/StartJar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "ProxyInformation.h"
#include "application/scratch_environment.h"
#include "application/start/fake_platform.h"
#include "platform/platform.h"
#include "support/process/recording_program.h"
#include "utils/Settings.h"

namespace {

using brenik::filesystem::path;
using brenik::test::PlatformIdentity;
using brenik::test::recording_program;
using brenik::test::ScopedPlatformIdentity;
using brenik::test::ScratchEnvironment;

// Sets the proxy host and port for its lifetime.
class ScopedProxy {
 public:
  // The whole instance is copied before the body changes it, so the destructor also restores
  // fields not set here.
  ScopedProxy(const std::string& host, const std::string& port)
      : saved_(ProxyInformation::instance) {
    ProxyInformation::instance.proxyHost = host;
    ProxyInformation::instance.proxyPort = port;
  }
  ~ScopedProxy() { ProxyInformation::instance = saved_; }

 private:
  ProxyInformation saved_;
};

class StartJarTest : public ::testing::Test {
 protected:
  // Runs after env and args are initialized, so both folders exist before a test starts Java in
  // one of them.
  StartJarTest() {
    std::filesystem::create_directories((env.folder() / "app").toUnixyPath());
    std::filesystem::create_directories((env.folder() / "game data").toUnixyPath());
  }

  ScratchEnvironment env;
  // Arguments naming the scratch folders, then "--repair", which is not
  // passed on.
  std::vector<std::string> args{"/bin/bootstrap",
                                "--nativeStartupPath",
                                (env.folder() / "app").toUnixyPath(),
                                "--workDir",
                                (env.folder() / "game data").toUnixyPath(),
                                "--repair",
                                "plain"};
  // What reaches the Java launcher of these arguments after the launcher's
  // own options.
  std::vector<std::string> passedOn() const {
    // The blank in "game data" shows that a path reaches Java as one argument and is not split.
    return {"--nativeStartupPath", (env.folder() / "app").toUnixyPath(),
            "--workDir",           (env.folder() / "game data").toUnixyPath(),
            "plain",               "--nativeLauncherVersion",
            BootstrapBuildConfig.bootstrapVersion};
  }
};

TEST_F(StartJarTest, BuildsTheCommandLineInItsOrder) {
  struct Case {
    const char* osName;
    const char* proxyHost;
    const char* proxyPort;
    std::vector<std::string> options;  // between the main class and the passed-on part
  };
  // "Windows 10" is matched with its exact letter case, anywhere in the name: "Edition Windows 10"
  // gets "--winTen", "windows 10" does not. The proxy options need both values, so a host or a
  // port alone adds nothing.
  const Case cases[] = {
      {"Windows 10 Pro", "", "", {"--winTen"}},
      {"Windows 11", "", "", {}},
      {"windows 10", "", "", {}},
      {"OSX 10.15.7", "", "", {}},
      {"Edition Windows 10", "", "8080", {"--winTen"}},
      {"OSX 10.15.7", "proxy.local", "", {}},
      {"Windows 10 Home", "proxy.local", "8080",
       {"--winTen", "--proxyHost", "proxy.local", "--proxyPort", "8080"}},
      {"OSX 10.15.7", "proxy.local", "3128",
       {"--proxyHost", "proxy.local", "--proxyPort", "3128"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.osName) + " / " + c.proxyHost + ":" + c.proxyPort);
    ++index;
    PlatformIdentity identity;
    identity.friendlyName = c.osName;
    ScopedPlatformIdentity platform(identity);
    ScopedProxy proxy(c.proxyHost, c.proxyPort);
    std::vector<std::string> arguments = args;
    Settings settings(arguments);
    settings.launcherDir = env.folder() / "launcher with blanks";
    // A folder for each case, such as "jre 1", keeps the recorded runs apart, so exactly one is
    // expected below.
    settings.javaDir = env.folder() / ("jre " + std::to_string(index));
    recording_program java(settings.javaDir / brenik::platform::getJavaExecutablePath(), 7);

    ASSERT_TRUE(StartJar(settings));

    std::vector<std::string> expected = {
        "-cp", (env.folder() / "launcher with blanks/launcher.jar").toUnixyPath(),
        "net.verdane.launcher.Main"};
    // The order is fixed: class path, main class, the case's options, then the arguments passed
    // on.
    expected.insert(expected.end(), c.options.begin(), c.options.end());
    const std::vector<std::string> rest = passedOn();
    expected.insert(expected.end(), rest.begin(), rest.end());
    const auto runs = java.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments, expected);
    EXPECT_EQ(runs[0].folder, (env.folder() / "game data").toUnixyPath());
  }
}

TEST_F(StartJarTest, AMissingJavaIsAFailedStart) {
  Settings settings(args);
  // This folder is never created, so there is no executable to start and StartJar has to report
  // that by its result.
  settings.javaDir = env.folder() / "no runtime";
  EXPECT_FALSE(StartJar(settings));
}

}  // namespace
