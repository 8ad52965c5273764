// Without an open log (a start with "--launcherui") the core gets no logger.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/scratch_environment.h"
#include "logging/Internal.h"
#include "support/launcher_core/test_cores.h"
#include "tasks/StartLibrary.h"
#include "utils/Settings.h"

namespace {

using brenik::test::testCoreFolder;

TEST(StartLibraryWithoutLogTest, EveryExportButTheLoggerIsCalled) {
  brenik::test::ScratchEnvironment env;
  brenik::test::CoreRecording recording(env.folder() / "record.txt");
  // The Java path has to exist, or StartLibrary would return false before it loads the core. An
  // empty file is enough for that.
  env.folder().write("work/runtime/jre-x64/jre.bundle/Contents/Home/bin/java", "");
  std::vector<std::string> args = {
      "/app/Contents/MacOS/bootstrap", "--nativeStartupPath", env.folder().root().toUnixyPath(),
      "--workDir=" + (env.folder() / "work").toUnixyPath(),
      "--tmpDir=" + (env.folder() / "scratch").toUnixyPath(),
      "--launcherComponentDir=" + testCoreFolder("recording").toUnixyPath()};
  Settings settings(args);
  // Checks the premise: with a log open, SetLogger would be called between SetLauncherType and
  // SetBootstrapVersionInfo, and the list below would not match.
  ASSERT_FALSE(logging::isOpen());

  char arg0[] = "exe";
  // There is no closing null pointer here, so the count of 1 passed below is what bounds the
  // array.
  char* argv[] = {arg0};
  EXPECT_TRUE(StartLibrary(settings, 1, argv));
  EXPECT_EQ(recording.callNames(),
            (std::vector<std::string>{"GetABIVersion", "SetLauncherType", "SetBootstrapVersionInfo",
                                      "SetBootstrapLicenseInfo", "SetUpdateManifestURL",
                                      "RunLauncher"}));
}

}  // namespace
