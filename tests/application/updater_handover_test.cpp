// Handing a due update to the updater program of a stand-in bundle, and the
// relaunch after it, with recording programs at both places.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "RelaunchMarker.h"
#include "UpdaterHandOver.h"
#include "application/scratch_environment.h"
#include "filesystem/path.h"
#include "platform/alert.h"
#include "platform/alert_testing.h"
#include "platform/platform.h"
#include "support/logging/captured_log.h"
#include "support/process/recording_program.h"
#include "utils/Settings.h"

namespace {

using ::brenik::filesystem::path;
using ::brenik::test::recording_program;
using ::logging::testing::CapturedLog;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Relative to the scratch folder, where B stands for the installed bundle; the updater is an
// application nested in its Contents.
const std::string kUpdater = "B/Contents/Verdane Updater.app/Contents/MacOS/nativeUpdater";
// These texts have the form that messages() returns: the severity, a space, then the message.
const std::string kSucceeded = "Info Updater succeeded and exited.";
const std::string kRelaunching = "Info Bootstrap is relaunching because of an update.";
const std::string kUpdaterFailed = "Error Updater failed for some reason... exiting with error.";

std::vector<std::string> messages(const CapturedLog& log) {
  return logging::testing::severityAndMessages(log.lines());
}

// An argument vector as main gets it.
class Argv {
 public:
  explicit Argv(std::vector<std::string> args) : texts_(std::move(args)) {
    // The pointers refer to the characters held in texts_, so they are good only while that vector
    // and its strings stay unchanged.
    for (std::string& text : texts_) pointers_.push_back(text.data());
    // As for main, the array ends with a null pointer that argc() does not count.
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(texts_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// Gives each test a scratch bundle, settings that refer to it and a sink that collects alerts
// instead of showing them. A test adds recording programs where the updater and the new instance
// are expected, then calls handOverToUpdater and compares its result, the recorded runs, the log
// and the alerts.
class UpdaterHandOverTest : public ::testing::Test {
 protected:
  UpdaterHandOverTest()
      : args{"bootstrap", "--nativeStartupPath", (env.folder() / "B/Contents").toUnixyPath()},
        settings(makeSettings()) {
    // Lies outside the scratch bundle on purpose of the check: the updater must receive this path
    // as --nativeExecutable, while the relaunch takes its program from the bundle.
    settings.executablePath = path::fromUnixyPath("/Applications/Verdane.app/Contents/MacOS/x");
    settings.messageBoxTitle = "the title";
    settings.relaunchFailedMessage = "the relaunch failed";
    brenik::platform::setAlertSink([this](const brenik::platform::Alert& alert) {
      alerts.push_back(alert.heading + " | " + alert.text);
      return brenik::platform::kAlertFirstButtonReturn;
    });
  }
  // The sink captures this, so it must be removed before the fixture goes away.
  ~UpdaterHandOverTest() override { brenik::platform::setAlertSink(nullptr); }

  // Runs during member initialization and uses env and args, so both must stay declared before
  // settings. The folders are made first, so that the startup path in args exists when Settings is
  // constructed.
  Settings makeSettings() {
    env.folder().make_folder("B");
    env.folder().make_folder("B/Contents");
    Settings made(args);
    return made;
  }

  path bundle() const { return env.folder() / "B"; }
  std::string bundleText() const { return bundle().toUnixyPath(); }
  // Where the relaunch starts the new instance: the bundle's program of the
  // running executable's name.
  path instancePath() const {
    return bundle() / ("Contents/MacOS/" +
                       brenik::platform::getRunningExecutablePath().components.back());
  }
  // The three pairs that the updater gets ahead of whatever the bootstrap itself was given.
  std::vector<std::string> leadingArguments() const {
    return {"--nativePath", bundleText(), "--nativeStartupPath", bundleText() + "/Contents",
            "--nativeExecutable", "/Applications/Verdane.app/Contents/MacOS/x"};
  }

  CapturedLog earlierLines;  // takes what was logged before this test
  brenik::test::ScratchEnvironment env;
  std::vector<std::string> args;
  Settings settings;
  std::vector<std::string> alerts;
};

TEST_F(UpdaterHandOverTest, WithoutArgumentsTheUpdaterGetsSixAndTheInstanceNone) {
  const recording_program updater(env.folder() / kUpdater, 0);
  const recording_program instance(instancePath(), 0);
  Argv argv({"/B/Contents/MacOS/bootstrap"});
  CapturedLog log;

  EXPECT_EQ(handOverToUpdater(argv.argc(), argv.argv(), settings, bundle(), {}, {}), 0);

  const auto updaterRuns = updater.runs();
  ASSERT_EQ(updaterRuns.size(), 1u);
  EXPECT_EQ(updaterRuns[0].arguments, leadingArguments());
  EXPECT_EQ(updaterRuns[0].folder, bundleText());
  ASSERT_TRUE(instance.wait_for_runs(1, std::chrono::seconds(30)));
  const auto instanceRuns = instance.runs();
  ASSERT_EQ(instanceRuns.size(), 1u);
  EXPECT_THAT(instanceRuns[0].arguments, IsEmpty());
  EXPECT_TRUE(instanceRuns[0].session_leader);
  EXPECT_THAT(messages(log), ElementsAre(kSucceeded, kRelaunching));
  EXPECT_THAT(alerts, IsEmpty());
}

TEST_F(UpdaterHandOverTest, TheUpdaterGetsArgvAndTheInstanceArgvWithoutTheRepairOption) {
  const recording_program updater(env.folder() / kUpdater, 0);
  const recording_program instance(instancePath(), 0);
  const std::vector<std::string> given = {"--repair", "--workDir=/w", "--Repair", "x",
                                          "--REPAIRNOW", "--nativeStartupPath", "/elsewhere"};
  std::vector<std::string> full = {"/B/Contents/MacOS/bootstrap"};
  full.insert(full.end(), given.begin(), given.end());
  Argv argv(full);
  // What Settings appended to its own vector is not passed on.
  ASSERT_THAT(*settings.args, Contains("--nativeLauncherVersion"));

  EXPECT_EQ(handOverToUpdater(argv.argc(), argv.argv(), settings, bundle(), {}, {}), 0);

  std::vector<std::string> expected = leadingArguments();
  expected.insert(expected.end(), given.begin(), given.end());
  ASSERT_EQ(updater.runs().size(), 1u);
  EXPECT_EQ(updater.runs()[0].arguments, expected);
  ASSERT_TRUE(instance.wait_for_runs(1, std::chrono::seconds(30)));
  EXPECT_THAT(instance.runs().at(0).arguments,
              ElementsAre("--workDir=/w", "x", "--nativeStartupPath", "/elsewhere"));
}

TEST_F(UpdaterHandOverTest, TheInstanceIsMarkedWithWhatTheHandOverWasFor) {
  const recording_program updater(env.folder() / kUpdater, 0);
  const recording_program instance(instancePath(), 0);
  // A mark this process inherited is not passed on: the instance gets the
  // new one.
  env.set(kRelaunchMarkerVariable, "launcher-core=old");
  const RelaunchMarker marker = {{"launcher-core", "2 & more"}, {"jre-x64", "17"}};
  Argv argv({"/B/Contents/MacOS/bootstrap", "--workDir=/w"});

  EXPECT_EQ(handOverToUpdater(argv.argc(), argv.argv(), settings, bundle(), {}, marker), 0);

  ASSERT_TRUE(instance.wait_for_runs(1, std::chrono::seconds(30)));
  const auto run = instance.runs().at(0);
  const std::optional<std::string> given = run.variable(kRelaunchMarkerVariable);
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(parseRelaunchMarker(*given), marker);
  EXPECT_THAT(run.arguments, ElementsAre("--workDir=/w"));
}

TEST_F(UpdaterHandOverTest, TheUpdaterAloneIsToldWhatWasHandedOverBefore) {
  struct Case {
    const char* what;
    std::optional<std::string> inherited;  // this process's variable; none: not set
    RelaunchMarker handedOver;
  };
  const Case cases[] = {
      {"nothing before", std::nullopt, {}},
      {"the bootstrap before", std::nullopt, {{"launcher-bootstrap", "9 & more"}}},
      // Only the instance's own taking of its mark removes it; what is
      // passed on never comes from here.
      {"an inherited variable", std::string("launcher-core=old"), {}},
  };
  const RelaunchMarker marker = {{"launcher-bootstrap", "9 & more"}, {"launcher-core", "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const recording_program updater(env.folder() / kUpdater, 0);
    const recording_program instance(instancePath(), 0);
    env.set(kRelaunchMarkerVariable, c.inherited);
    Argv argv({"/B/Contents/MacOS/bootstrap", "--workDir=/w"});

    EXPECT_EQ(handOverToUpdater(argv.argc(), argv.argv(), settings, bundle(), c.handedOver,
                                marker),
              0);

    const char* here = std::getenv(kRelaunchMarkerVariable);
    EXPECT_EQ(here != nullptr ? std::optional<std::string>(here) : std::nullopt, c.inherited);
    ASSERT_EQ(updater.runs().size(), 1u);
    const auto updaterRun = updater.runs()[0];
    std::vector<std::string> expected = leadingArguments();
    expected.push_back("--workDir=/w");
    EXPECT_EQ(updaterRun.arguments, expected);
    const std::optional<std::string> told = updaterRun.variable(kRelaunchMarkerVariable);
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(parseRelaunchMarker(*told), c.handedOver);
    ASSERT_TRUE(instance.wait_for_runs(1, std::chrono::seconds(30)));
    const std::optional<std::string> marked =
        instance.runs().at(0).variable(kRelaunchMarkerVariable);
    ASSERT_TRUE(marked.has_value());
    EXPECT_EQ(parseRelaunchMarker(*marked), marker);
    // The next case's programs record afresh.
    std::filesystem::remove_all((bundle() / "Contents").toUnixyPath());
  }
}

TEST_F(UpdaterHandOverTest, AnUpdaterThatFailsOrCannotStartEndsTheRunWithoutRelaunch) {
  struct Case {
    const char* what;
    std::optional<int> status;  // none: no updater program at all
    bool executable;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"status 1", 1, true, {kUpdaterFailed}},
      {"status 77", 77, true, {kUpdaterFailed}},
      {"missing", std::nullopt, true,
       {"Error Could not start the updater: No such file or directory", kUpdaterFailed}},
      {"not executable", 0, false,
       {"Error Could not start the updater: Permission denied", kUpdaterFailed}},
  };
  // No program for the new instance: a relaunch would show its failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<recording_program> updater;
    if (c.status) updater.emplace(env.folder() / kUpdater, *c.status);
    if (!c.executable) ::chmod((env.folder() / kUpdater).toUnixyPath().c_str(), 0644);
    Argv argv({"/B/Contents/MacOS/bootstrap", "--repair"});
    CapturedLog log;

    EXPECT_EQ(handOverToUpdater(argv.argc(), argv.argv(), settings, bundle(), {}, {}), 1);

    EXPECT_EQ(messages(log), c.lines);
    EXPECT_THAT(alerts, IsEmpty());
    std::remove((env.folder() / kUpdater).toUnixyPath().c_str());
  }
}

TEST_F(UpdaterHandOverTest, ARelaunchThatCannotStartIsAFailure) {
  const recording_program updater(env.folder() / kUpdater, 0);
  Argv argv({"/B/Contents/MacOS/bootstrap"});
  CapturedLog log;

  EXPECT_EQ(handOverToUpdater(argv.argc(), argv.argv(), settings, bundle(), {}, {}), 1);

  EXPECT_THAT(messages(log),
              ElementsAre(kSucceeded, kRelaunching,
                          "Error Could not relaunch the bootstrap: No such file or directory"));
  EXPECT_THAT(alerts, ElementsAre("the title | the relaunch failed"));
}

}  // namespace
