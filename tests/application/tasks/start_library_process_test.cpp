// The bootstrap executable started as a process in a prepared layout, with
// nothing due to update, runs the launcher core found there.


#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/filesystem/temp_dir.h"
#include "support/launcher_core/test_cores.h"
#include "support/logging/captured_log.h"
#include "support/process/child_process.h"

namespace {

using brenik::test::RecordedCall;
using brenik::test::testCoreFolder;
using Names = std::vector<std::string>;

const char kJava[] = "work/runtime/jre-x64/jre.bundle/Contents/Home/bin/java";

class StartLibraryProcessTest : public brenik::test::temp_dir_test {
 protected:
  // A work folder holding the core `variant` as launcher/launcher.bundle and
  // an executable Java in its runtime folder, both recorded as installed
  // (without the manifest, a folder without its ".version" is not started);
  // an application bundle beside.
  void prepareLayout(const std::string& variant) {
    std::filesystem::create_directories((tmp / "bundle/Contents").toUnixyPath());
    tmp.write(kJava, "#!/bin/sh\n");
    std::filesystem::copy(testCoreFolder(variant).toUnixyPath(), (tmp / "work/launcher").toUnixyPath(),
                          std::filesystem::copy_options::recursive);
    std::filesystem::permissions((tmp / kJava).toUnixyPath(), std::filesystem::perms::owner_all);
    tmp.write("work/launcher/.version", "1.0");
    tmp.write("work/runtime/jre-x64/.version", "17");
  }

  std::vector<std::string> arguments() const {
    return {BRENIK_BOOTSTRAP_EXECUTABLE, "--nativeStartupPath",
            (tmp / "bundle/Contents").toUnixyPath(), "--workDir=" + (tmp / "work").toUnixyPath()};
  }

  // Runs the bootstrap with `args` in an environment of this test's own;
  // the exit code, or -1000 when it did not exit normally.
  int run(std::vector<std::string> args, const std::string& coreResult = "0") {
    std::vector<std::string> environment = {
        "HOME=" + (tmp / "home").toUnixyPath(),
        "XDG_DATA_HOME=" + (tmp / "data").toUnixyPath(),
        "TMPDIR=" + (tmp / "tmp").toUnixyPath(),
        "LANG=C",
        "BRENIK_TEST_CORE_RECORD=" + (tmp / "record.txt").toUnixyPath(),
        "BRENIK_TEST_CORE_RESULT=" + coreResult,
    };
    return brenik::test::runProcess(args, environment, tmp.root()).exitCode;
  }

  std::vector<RecordedCall> recorded() const {
    return brenik::test::CoreRecording(tmp / "record.txt").calls();
  }
  std::vector<std::string> logMessages() const {
    return logging::testing::messagesOf(tmp.read("data/verdane/launcher_log.txt"));
  }
};

TEST_F(StartLibraryProcessTest, RunsTheCoreAndEndsWithZeroWhateverItReturns) {
  prepareLayout("recording");
  for (const std::string coreResult : {"0", "1", "-1"}) {
    // Drops the record of the round before, so that the names compared below can come from this
    // run only.
    std::filesystem::remove((tmp / "record.txt").toUnixyPath());
    ASSERT_EQ(run(arguments(), coreResult), 0) << coreResult << "\n" << tmp.read("stderr.txt");

    const std::vector<RecordedCall> calls = recorded();
    Names names;
    for (const RecordedCall& call : calls) names.push_back(call.front());
    EXPECT_EQ(names, (Names{"GetABIVersion", "SetLauncherType", "SetLogger",
                            "SetBootstrapVersionInfo", "SetBootstrapLicenseInfo",
                            "SetUpdateManifestURL", "RunLauncher"}));
    // back() on an empty vector is undefined, so the test has to stop here if nothing was
    // recorded.
    ASSERT_FALSE(calls.empty());
    // The arguments the process received come after the four folders' and
    // the count, unchanged: the appended version arguments are not among them.
    std::vector<std::string> expectedRun = {"RunLauncher", (tmp / "work").toUnixyPath(),
                                            (tmp / kJava).toUnixyPath(), "", "4"};
    // arguments() has four entries, the executable included, which gives the "4" above. The empty
    // text before it stands for the lock folder, as no --lockDir was passed.
    for (const std::string& a : arguments()) expectedRun.push_back(a);
    EXPECT_EQ(calls.back(), expectedRun);
    // Whole messages are compared, so the line for -1 can't pass for the line for 1.
    const Names messages = logMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Launcher ended with " + coreResult),
              messages.end());
  }
}

TEST_F(StartLibraryProcessTest, ACoreThatCannotBeLoadedEndsWithOneAndAnAlert) {
  prepareLayout("abi_2");
  EXPECT_EQ(run(arguments()), 1);
  const std::string text = "Couldn't load launcher core from " +
                           (tmp / "work/launcher/launcher.bundle").toUnixyPath() +
                           ": LoadErrorABIMismatch";
  // Without a user to answer it, the alert is looked for in the captured error output, as the
  // heading on one line and the text on the next.
  EXPECT_NE(tmp.read("stderr.txt").find("Verdane Launcher\n" + text + "\n"), std::string::npos)
      << tmp.read("stderr.txt");
  EXPECT_EQ(recorded(), (std::vector<RecordedCall>{{"GetABIVersion"}}));
}

// No manifest can be had here, so nothing is due; a folder that holds files
// but no ".version" is what a killed update leaves, and is not started.
TEST_F(StartLibraryProcessTest, AFolderWithoutItsVersionFileIsNotStartedWithoutTheManifest) {
  const std::string launcherVersion = "work/launcher/.version";
  const std::string runtimeVersion = "work/runtime/jre-x64/.version";
  prepareLayout("recording");
  for (const auto& [unrecorded, kept] :
       {std::pair{launcherVersion, runtimeVersion}, std::pair{runtimeVersion, launcherVersion}}) {
    SCOPED_TRACE(unrecorded);
    tmp.write(kept, "1.0");
    std::filesystem::remove((tmp / unrecorded).toUnixyPath());

    EXPECT_EQ(run(arguments()), 1);

    EXPECT_NE(tmp.read("stderr.txt").find("Verdane Launcher\nUnable to update the Verdane Native "
                                          "Launcher.\n"),
              std::string::npos)
        << tmp.read("stderr.txt");
    EXPECT_EQ(recorded(), std::vector<RecordedCall>{}) << "the core was loaded";
    // A refused start is no failed core start: the other record stays.
    EXPECT_TRUE(tmp.present(kept));
  }
}

}  // namespace
