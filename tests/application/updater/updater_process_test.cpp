// The updater program run as a process with the hand-over's arguments, in a
// scratch environment of the test's own, which the program inherits. The
// build configuration's manifest host does not resolve, so no update is
// ever due here.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "application/scratch_environment.h"
#include "platform/process.h"
#include "support/logging/captured_log.h"

namespace {

using brenik::filesystem::path;
using brenik::platform::ProgramResult;
using brenik::test::ScratchEnvironment;

std::string contentOf(const path& file) {
  // A file that cannot be opened yields an empty string, so a log that was never written shows up
  // as a failed check on the messages.
  std::ifstream in(file.toUnixyPath(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(UpdaterProcessTest, RunsTheStartSequenceWithItsOwnLog) {
  struct Case {
    const char* name;
    bool bundleThere;
    int exitCode;
    const char* logged;
  };
  // A manifest that cannot be fetched is logged but still ends with exit code 0; a missing
  // application folder ends with 1.
  const Case cases[] = {
      {"nothing due", true, 0, "Could not get manifest from ferrow backend."},
      {"application folder missing", false, 1, "Could not access application directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each case, so the folder and log of one case are not carried into the next.
    ScratchEnvironment env;
    const path bundle = env.folder() / "Verdane.app";
    if (c.bundleThere) env.folder().write("Verdane.app/Contents/MacOS/bootstrap", "bootstrap");
    env.folder().make_folder("games");
    const std::vector<std::string> handOver = {
        "--nativePath",        bundle.toUnixyPath(),
        "--nativeStartupPath", (bundle / "Contents").toUnixyPath(),
        "--nativeExecutable",  (bundle / "Contents/MacOS/bootstrap").toUnixyPath(),
        "--workDir",           (env.folder() / "games").toUnixyPath()};

    const ProgramResult result = brenik::platform::runProgram(
        path::fromUnixyPath(BRENIK_UPDATER_EXECUTABLE), handOver, env.folder().root());

    // The code is compared with an exit status, so the program must have exited by itself rather
    // than ended in another way.
    EXPECT_EQ(result.ending, ProgramResult::Ending::Exited);
    EXPECT_EQ(result.code, c.exitCode);
    const path appData = env.folder() / "data/verdane";
    const std::vector<std::string> messages =
        logging::testing::messagesOf(contentOf(appData / "updater_log.txt"));
    // front() on an empty vector is undefined, so an empty log has to stop the test here.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(),
              "Running launcher updater (version " + BootstrapBuildConfig.bootstrapVersion + ")");
    EXPECT_NE(std::find(messages.begin(), messages.end(), c.logged), messages.end());
    // The updater inherits the same data folder, yet must keep its lines out of the launcher's
    // log.
    EXPECT_FALSE(std::filesystem::exists((appData / "launcher_log.txt").toUnixyPath()));
  }
}

// Started by hand, without the bundle and the executable that a hand-over
// names, the program would take its own nested bundle for the application.
TEST(UpdaterProcessTest, WithoutTheHandOversArgumentsChangesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--repair"},
      {"--nativeStartupPath", "/nowhere.invalid/Verdane.app/Contents", "--repair"},
      {"--nativeExecutable", "/nowhere.invalid/Verdane.app/Contents/MacOS/bootstrap"},
      // Each option is the last argument, so it has no value.
      {"--nativeExecutable", "/nowhere.invalid/bootstrap", "--nativeStartupPath"},
      {"--nativeStartupPath", "/nowhere.invalid/Contents", "--nativeExecutable"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    ScratchEnvironment env;
    env.folder().write("data/verdane/updater_log.txt", "an earlier run's log\n");

    ::testing::internal::CaptureStderr();
    const ProgramResult result = brenik::platform::runProgram(
        path::fromUnixyPath(BRENIK_UPDATER_EXECUTABLE), arguments, env.folder().root());
    const std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(result.ending, ProgramResult::Ending::Exited);
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(errors,
              "nativeUpdater is started by the launcher bootstrap; start the launcher instead.\n");
    EXPECT_EQ(env.folder().read("data/verdane/updater_log.txt"), "an earlier run's log\n");
    EXPECT_EQ(env.folder().names("data/verdane"), std::vector<std::string>{"updater_log.txt"});
    EXPECT_EQ(env.folder().names(""), (std::vector<std::string>{"data"}));
  }
}

}  // namespace
