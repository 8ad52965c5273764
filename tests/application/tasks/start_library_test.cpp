/*
 * Drives StartLibrary inside the test process against launcher cores that record the calls made to
 * them. The fixture builds a scratch folder and settings that point into it, captures the log and
 * collects alerts through a sink; the tests compare these with the returned bool. Two kinds of
 * failure are kept apart: a folder that can't be resolved is logged without an alert, while a core
 * that can't be loaded is both logged and shown. makeSettings has to run before StartLibrary and
 * before a test removes folders, since it writes the Java file itself.
 */
#include "tasks/StartLibrary.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "Credits.h"
#include "application/scratch_environment.h"
#include "logging/Internal.h"
#include "platform/alert.h"
#include "platform/alert_testing.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/launcher_core/test_cores.h"
#include "support/logging/captured_log.h"
#include "utils/Settings.h"

namespace {

using brenik::filesystem::path;
using brenik::test::CoreRecording;
using brenik::test::CoreResult;
using brenik::test::RecordedCall;
using brenik::test::testCoreBundle;
using brenik::test::testCoreFolder;
using Names = std::vector<std::string>;

const char kJavaInRuntime[] = "work/runtime/jre-x64/jre.bundle/Contents/Home/bin/java";

class StartLibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    // The sink stores each alert and answers at once with the first button, so no test waits for a
    // user.
    brenik::platform::setAlertSink([this](const brenik::platform::Alert& alert) {
      alerts.push_back(alert);
      return brenik::platform::kAlertFirstButtonReturn;
    });
  }
  // The sink holds a pointer to this fixture, so it must be taken out before the fixture is
  // destroyed.
  void TearDown() override { brenik::platform::setAlertSink(nullptr); }

  const brenik::test::temp_dir& tmp() const { return env.folder(); }

  // Settings of a start with the work folder tmp()/work, the Java runtime
  // installed in it, and the launcher component folder `launcherDir`.
  Settings makeSettings(const path& launcherDir,
                        const std::optional<std::string>& lockDir = std::nullopt) {
    // Written on every call, so a loop that removed the work folder in one round has its Java file
    // back in the next.
    tmp().write(kJavaInRuntime, "#!/bin/sh\n");
    args = {"/app/Contents/MacOS/bootstrap",
            "--nativeStartupPath",
            tmp().root().toUnixyPath(),
            "--workDir=" + (tmp() / "work").toUnixyPath(),
            "--tmpDir=" + (tmp() / "scratch").toUnixyPath(),
            "--launcherComponentDir=" + launcherDir.toUnixyPath()};
    // Without a lock folder the argument is left out altogether, which is a different start from
    // one with an empty --lockDir.
    if (lockDir) args.push_back("--lockDir=" + *lockDir);
    return Settings(args);
  }

  // The messages of the captured lines that start with `prefix`.
  std::vector<std::string> messagesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : log.lines()) {
      auto parts = logging::testing::parseLine(line);
      // rfind with position 0 can match only at the start of the message, which makes it a test
      // for the prefix.
      if (parts && parts->message.rfind(prefix, 0) == 0) found.push_back(parts->message);
    }
    return found;
  }

  std::string lastMessage() const {
    const std::vector<std::string> lines = log.lines();
    if (lines.empty()) return "";
    auto parts = logging::testing::parseLine(lines.back());
    // A last line that doesn't parse is returned with a note, so a failed comparison shows the
    // line itself.
    return parts ? parts->message : "not a log line: " + lines.back();
  }

  // The order of these members matters: recording is initialised from env.folder(), and as members
  // are destroyed in reverse, the log and the recording go before the scratch environment does.
  brenik::test::ScratchEnvironment env;
  logging::testing::CapturedLog log;
  CoreRecording recording{env.folder() / "record.txt"};
  std::vector<brenik::platform::Alert> alerts;
  std::vector<std::string> args;  // outlives the settings made from it
  // Writable arrays, because argv takes char* and string literals are const.
  char arg0[4] = "exe";
  char arg1[8] = "--flag";
  char* argv[2] = {arg0, arg1};
};

TEST_F(StartLibraryTest, HandsTheCoreEverythingInOrderAndRunsIt) {
  Settings settings = makeSettings(testCoreFolder("recording"), "locks/../here");
  ASSERT_TRUE(logging::isOpen());

  EXPECT_TRUE(StartLibrary(settings, 2, argv));

  char logger[32];
  // The core's record is text, so the logger's address is printed with %p to be compared with what
  // the core wrote down.
  std::snprintf(logger, sizeof logger, "%p", static_cast<void*>(logging::share()));
  const std::vector<RecordedCall> expected = {
      {"GetABIVersion"},
      {"SetLauncherType", "verdane"},
      {"SetLogger", logger},
      {"SetBootstrapVersionInfo", BootstrapBuildConfig.bootstrapVersion,
       BootstrapBuildConfig.commitHash, BootstrapBuildConfig.buildTime},
      {"SetBootstrapLicenseInfo", getSerializedCredits()},
      {"SetUpdateManifestURL", BootstrapBuildConfig.manifestUrl},
      // The lock folder is passed on as given, neither resolved nor tested.
      {"RunLauncher", (tmp() / "work").toUnixyPath(), (tmp() / kJavaInRuntime).toUnixyPath(),
       "locks/../here", "2", "exe", "--flag"},
  };
  EXPECT_EQ(recording.calls(), expected);
  // In the log each path is cut down to its last component behind "//.../", so the scratch
  // folder's name doesn't appear in the expected line.
  EXPECT_EQ(messagesStartingWith("Starting "),
            Names{"Starting //.../launcher.bundle with //.../java"});
  EXPECT_EQ(messagesStartingWith("Running launcher!"), Names{"Running launcher!"});
  EXPECT_EQ(lastMessage(), "Launcher ended with 0");
  EXPECT_TRUE(alerts.empty());
  // Once StartLibrary has returned, the core must be unloaded again and none of its code may
  // remain mapped in this process.
  EXPECT_FALSE(brenik::test::isBundleCodeMapped(testCoreBundle("recording")));
}

TEST_F(StartLibraryTest, WithoutALockFolderTheCoreGetsAnEmptyText) {
  Settings settings = makeSettings(testCoreFolder("recording"));
  ASSERT_TRUE(StartLibrary(settings, 2, argv));
  const std::vector<RecordedCall> calls = recording.calls();
  ASSERT_FALSE(calls.empty());
  // Seven entries: the name, the work folder, Java, the lock folder, the count and the two
  // arguments. The lock folder is therefore at index 3.
  ASSERT_EQ(calls.back().size(), 7u);
  EXPECT_EQ(calls.back()[0], "RunLauncher");
  EXPECT_EQ(calls.back()[3], "");
}

TEST_F(StartLibraryTest, AnyResultOfTheCoreIsASuccessfulStart) {
  for (int result : {0, 1, -1}) {
    CoreResult answer(result);
    Settings settings = makeSettings(testCoreFolder("recording"));
    EXPECT_TRUE(StartLibrary(settings, 2, argv)) << result;
    EXPECT_EQ(lastMessage(), "Launcher ended with " + std::to_string(result));
  }
  EXPECT_EQ(recording.callNames().back(), "RunLauncher");
}

TEST_F(StartLibraryTest, OnlyTheFirstFolderThatCannotBeResolvedIsReported) {
  struct Case {
    Names removed;  // below tmp(), after the settings were made
    std::string report;
  };
  // The cases with two removed folders fix the order of the checks: work folder first, then Java,
  // then the launcher component. With "work" and "launcher" both gone, only the first may be
  // reported.
  const Case cases[] = {
      // The Java runtime goes with the work folder.
      {{"work"}, "Could not determine absolute path for GameDataDirectory!"},
      {{"work", "launcher"}, "Could not determine absolute path for GameDataDirectory!"},
      {{"work/runtime"}, "Could not determine absolute path for the JRE executable!"},
      {{"work/runtime", "launcher"}, "Could not determine absolute path for the JRE executable!"},
      {{"launcher"}, "Could not determine absolute path for the core launcher component!"},
  };
  for (const Case& c : cases) {
    // A round may have removed the launcher folder, so it is put back before each one.
    // overwrite_existing lets the copy succeed where the folder is still there from the round
    // before.
    std::filesystem::copy(testCoreFolder("recording").toUnixyPath(),
                          (tmp() / "launcher").toUnixyPath(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    // Must come before the removal, because makeSettings would otherwise write the Java file back
    // into the work folder.
    Settings settings = makeSettings(tmp() / "launcher");
    for (const std::string& folder : c.removed) {
      std::filesystem::remove_all((tmp() / folder).toUnixyPath());
    }
    // The captured log grows over all rounds, so each one looks only at what it added. In the
    // third round, for example, two reports are there already and the comparison starts at index
    // 2.
    const std::size_t before = messagesStartingWith("Could not determine").size();

    EXPECT_FALSE(StartLibrary(settings, 2, argv)) << c.removed.back();
    const std::vector<std::string> reports = messagesStartingWith("Could not determine");
    EXPECT_EQ(Names(reports.begin() + before, reports.end()), Names{c.report}) << c.removed.back();
  }
  // Over all five rounds the core got no call, so the folders are resolved before it is loaded.
  EXPECT_TRUE(recording.calls().empty());
  EXPECT_TRUE(messagesStartingWith("Starting ").empty());
  EXPECT_TRUE(alerts.empty());
}

// The folders are resolved through the file system the start is given,
// which refuses what the disk would not refuse root.
TEST_F(StartLibraryTest, TheFoldersAreResolvedThroughTheGivenFileSystem) {
  using brenik::test::faulty_filesystem;
  struct Case {
    path refused;
    std::string report;
  };
  const Case cases[] = {
      {tmp() / "work", "Could not determine absolute path for GameDataDirectory!"},
      {tmp() / kJavaInRuntime, "Could not determine absolute path for the JRE executable!"},
      {tmp() / "launcher", "Could not determine absolute path for the core launcher component!"},
  };
  // One copy serves all the cases, since the refusals come from the file system object and nothing
  // is removed from the disk.
  std::filesystem::copy(testCoreFolder("recording").toUnixyPath(),
                        (tmp() / "launcher").toUnixyPath(), std::filesystem::copy_options::recursive);
  Settings settings = makeSettings(tmp() / "launcher");
  for (const Case& c : cases) {
    // A new object for each case, so that the refusal set for the case before doesn't apply here.
    faulty_filesystem fs;
    // Only this one path is refused; the others resolve as usual, so the report has to name the
    // folder of the case.
    fs.fail(brenik::test::fs_operation::absolute_path, faulty_filesystem::exactly(c.refused),
            EACCES);
    const std::size_t before = messagesStartingWith("Could not determine").size();

    EXPECT_FALSE(StartLibrary(settings, 2, argv, fs)) << c.report;
    const std::vector<std::string> reports = messagesStartingWith("Could not determine");
    EXPECT_EQ(Names(reports.begin() + before, reports.end()), Names{c.report});
  }
  EXPECT_TRUE(recording.calls().empty());
}

TEST_F(StartLibraryTest, ACoreThatCannotBeLoadedIsShownToTheUser) {
  // The folder exists but holds no launcher.bundle. It therefore resolves, and the failure comes
  // from loading. The space in its name is what puts the path in quotes in the expected text.
  std::filesystem::create_directories((tmp() / "my launcher").toUnixyPath());
  struct Case {
    path launcherDir;
    std::string text;
  };
  const Case cases[] = {
      {testCoreFolder("abi_2"), "Couldn't load launcher core from " +
                                    testCoreBundle("abi_2").toUnixyPath() +
                                    ": LoadErrorABIMismatch"},
      {tmp() / "my launcher", "Couldn't load launcher core from '" +
                                  (tmp() / "my launcher/launcher.bundle").toUnixyPath() +
                                  "': LoadErrorNotPresent"},
  };
  for (const Case& c : cases) {
    // Emptied so that the count of one below applies to this round alone.
    alerts.clear();
    Settings settings = makeSettings(c.launcherDir);
    EXPECT_FALSE(StartLibrary(settings, 2, argv)) << c.text;
    // Stops the test if there is no alert, as alerts[0] is read next.
    ASSERT_EQ(alerts.size(), 1u) << c.text;
    EXPECT_EQ(alerts[0].heading, settings.messageBoxTitle);
    EXPECT_FALSE(alerts[0].heading.empty());
    EXPECT_EQ(alerts[0].text, c.text);
    EXPECT_EQ(alerts[0].buttons, Names{"OK"});
    EXPECT_EQ(lastMessage(), c.text);
  }
  // Loading called the refused core's version check and nothing else.
  EXPECT_EQ(recording.callNames(), Names{"GetABIVersion"});
  EXPECT_TRUE(messagesStartingWith("Running launcher!").empty());
}

}  // namespace
