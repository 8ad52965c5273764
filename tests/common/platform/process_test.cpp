#include "platform/process.h"

#include <signal.h>
#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/filesystem/temp_dir.h"
#include "support/process/recording_program.h"

namespace brenik {
namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::recording_program;
using Ending = ProgramResult::Ending;

class ProcessTest : public test::temp_dir_test {};

// Texts a shell would take apart or act on; started directly, each must
// arrive as one argument, byte for byte.
const std::vector<std::string> kAwkwardArguments = {
    "two words", "", "$(touch injected)", "a;b|c&", "'quoted\"", "--repair", "line\nbreak"};

TEST_F(ProcessTest, RunsInTheGivenFolderWithTheArgumentsAsGiven) {
  const recording_program program(tmp / "bin/tool", 0);
  tmp.make_folder("work");

  const ProgramResult result = runProgram(program.location(), kAwkwardArguments, tmp / "work");

  EXPECT_EQ(result.ending, Ending::Exited);
  EXPECT_TRUE(result.succeeded());
  const auto runs = program.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].folder, (tmp / "work").toUnixyPath());
  // A program run to its end stays in the caller's session; a new instance, tested below, has to
  // lead its own.
  EXPECT_FALSE(runs[0].session_leader);
  EXPECT_EQ(runs[0].arguments, kAwkwardArguments);
  // Had a shell expanded "$(touch injected)", the file would have appeared in the program's
  // working folder, so that is the place to look.
  EXPECT_FALSE(tmp.present("work/injected"));
}

// Exited says only that the program ended by itself; the status decides success. 255 is the
// largest exit status the eight bits of a POSIX wait status can carry.
TEST_F(ProcessTest, OnlyExitStatusZeroSucceeds) {
  for (const int status : {0, 1, 2, 255}) {
    const recording_program program(tmp / ("tool" + std::to_string(status)), status);
    const ProgramResult result = runProgram(program.location(), {}, tmp.root());
    EXPECT_EQ(result.ending, Ending::Exited) << status;
    EXPECT_EQ(result.code, status);
    EXPECT_EQ(result.succeeded(), status == 0) << status;
    EXPECT_THAT(program.runs().at(0).arguments, IsEmpty());
  }
}

TEST_F(ProcessTest, AProgramEndedByASignalFails) {
  // $$ is the shell's own process id, so the script signals itself. Were the signal ignored, `exit
  // 0` would make the run look like a success and the test would fail.
  tmp.write("killed", "#!/bin/sh\nkill -TERM $$\nexit 0\n");
  ASSERT_EQ(::chmod((tmp / "killed").toUnixyPath().c_str(), 0755), 0);

  const ProgramResult result = runProgram(tmp / "killed", {}, tmp.root());

  EXPECT_EQ(result.ending, Ending::Signalled);
  // For a signalled program `code` holds the signal number, so it must be read together with
  // `ending`: 15 could also be an exit status.
  EXPECT_EQ(result.code, SIGTERM);
  EXPECT_FALSE(result.succeeded());
}

// For NotStarted, `code` holds the errno value of the step that failed.
TEST_F(ProcessTest, AProgramThatCannotStartIsReportedNotStarted) {
  tmp.write("plain", "#!/bin/sh\nexit 0\n");  // no execute bit
  tmp.make_folder("folder");
  const recording_program program(tmp / "tool", 0);
  struct Case {
    filesystem::path program;
    filesystem::path folder;
    int error;
  };
  // A missing file gives ENOENT; a file without execute bit and a folder both give EACCES. In the
  // last case the program itself is fine, so its ENOENT can only come from the working folder.
  const Case cases[] = {
      {tmp / "missing", tmp.root(), ENOENT},
      {tmp / "plain", tmp.root(), EACCES},
      {tmp / "folder", tmp.root(), EACCES},
      {program.location(), tmp / "no such folder", ENOENT},
  };
  for (const Case& c : cases) {
    const ProgramResult result = runProgram(c.program, {"x"}, c.folder);
    EXPECT_EQ(result.ending, Ending::NotStarted) << c.program.toUnixyPath();
    EXPECT_EQ(result.code, c.error) << c.program.toUnixyPath();
    EXPECT_FALSE(result.succeeded());
  }
  // The last case names a runnable program, so the empty record shows that it is not run in some
  // other folder when the given one is missing.
  EXPECT_THAT(program.runs(), IsEmpty());
}

TEST_F(ProcessTest, ARunGetsTheGivenVariablesWhileThisProcessKeepsItsOwn) {
  const recording_program program(tmp / "tool", 0);
  ASSERT_EQ(::setenv("BRENIK_TEST_INHERITED", "kept", 1), 0);
  ASSERT_EQ(::setenv("BRENIK_TEST_REPLACED", "old", 1), 0);

  const ProgramResult result = runProgram(
      program.location(), {"x"}, tmp.root(),
      {{"BRENIK_TEST_REPLACED", "new value; $(touch injected)"}, {"BRENIK_TEST_ADDED", ""}});

  const char* replacedHere = std::getenv("BRENIK_TEST_REPLACED");
  EXPECT_EQ(std::string(replacedHere != nullptr ? replacedHere : "(unset)"), "old");
  EXPECT_EQ(std::getenv("BRENIK_TEST_ADDED"), nullptr);
  ::unsetenv("BRENIK_TEST_INHERITED");
  ::unsetenv("BRENIK_TEST_REPLACED");
  EXPECT_TRUE(result.succeeded());
  const auto runs = program.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].variable("BRENIK_TEST_INHERITED"), "kept");
  EXPECT_EQ(runs[0].variable("BRENIK_TEST_REPLACED"), "new value; $(touch injected)");
  EXPECT_EQ(runs[0].variable("BRENIK_TEST_ADDED"), "");
  EXPECT_EQ(std::count_if(runs[0].environment.begin(), runs[0].environment.end(),
                          [](const std::string& entry) {
                            return entry.rfind("BRENIK_TEST_REPLACED=", 0) == 0;
                          }),
            1);
  EXPECT_THAT(runs[0].arguments, ElementsAre("x"));
  EXPECT_FALSE(tmp.present("injected"));
}

TEST_F(ProcessTest, ARunWithAVariableThatCannotBePassedIsNotStarted) {
  const recording_program program(tmp / "tool", 0);

  const ProgramResult result = runProgram(program.location(), {}, tmp.root(), {{"A=B", "v"}});

  EXPECT_EQ(result.ending, Ending::NotStarted);
  EXPECT_EQ(result.code, EINVAL);
  EXPECT_THAT(program.runs(), IsEmpty());
}

TEST_F(ProcessTest, ANewInstanceRunsTheBundlesProgramOfThisNameInItsOwnSession) {
  // launchNewInstance gets only the bundle folder and looks in Contents/MacOS for a program named
  // like the running executable, so the recording program has to carry the test binary's own name.
  const std::string name = getRunningExecutablePath().components.back();
  const recording_program instance(tmp / ("B/Contents/MacOS/" + name), 0);
  std::error_code ec;

  ASSERT_TRUE(launchNewInstance(tmp / "B", kAwkwardArguments, {}, ec)) << ec.message();

  EXPECT_FALSE(ec);
  ASSERT_TRUE(instance.wait_for_runs(1, std::chrono::seconds(30)));
  const auto runs = instance.runs();
  // The wait is for one run; the count then shows that the launch did not start a second one.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].session_leader);
  EXPECT_EQ(runs[0].arguments, kAwkwardArguments);
}

TEST_F(ProcessTest, ANewInstanceGetsThisEnvironmentWithTheGivenVariablesSet) {
  const std::string name = getRunningExecutablePath().components.back();
  const recording_program instance(tmp / ("B/Contents/MacOS/" + name), 0);
  ASSERT_EQ(::setenv("BRENIK_TEST_INHERITED", "kept", 1), 0);
  ASSERT_EQ(::setenv("BRENIK_TEST_REPLACED", "old", 1), 0);
  std::error_code ec;

  // The result is kept and asserted later, so that both variables are unset before a failed launch
  // can leave the test and pass them on to the tests after it.
  const bool started = launchNewInstance(
      tmp / "B", {"x"},
      {{"BRENIK_TEST_REPLACED", "new value; $(touch injected)"}, {"BRENIK_TEST_EMPTY", ""}}, ec);
  ::unsetenv("BRENIK_TEST_INHERITED");
  ::unsetenv("BRENIK_TEST_REPLACED");

  ASSERT_TRUE(started) << ec.message();
  ASSERT_TRUE(instance.wait_for_runs(1, std::chrono::seconds(30)));
  const auto run = instance.runs().at(0);
  EXPECT_EQ(run.variable("BRENIK_TEST_INHERITED"), "kept");
  EXPECT_EQ(run.variable("BRENIK_TEST_REPLACED"), "new value; $(touch injected)");
  EXPECT_EQ(run.variable("BRENIK_TEST_EMPTY"), "");
  // A lookup by name finds one entry even if the old one is still there as well. Counting the
  // entries shows that the value was replaced and not merely added.
  EXPECT_EQ(std::count_if(run.environment.begin(), run.environment.end(),
                          [](const std::string& entry) {
                            return entry.rfind("BRENIK_TEST_REPLACED=", 0) == 0;
                          }),
            1);
  EXPECT_THAT(run.arguments, ElementsAre("x"));
  EXPECT_FALSE(tmp.present("injected"));
}

TEST_F(ProcessTest, AVariableThatCannotBePassedStartsNoInstance) {
  const std::string name = getRunningExecutablePath().components.back();
  const recording_program instance(tmp / ("B/Contents/MacOS/" + name), 0);
  // The environment is passed as "NAME=value" C strings, which cannot express these: "A=B" with
  // "value" would read back as A with "B=value", and a NUL would end the string early. The length
  // 3 keeps the NUL that a plain literal would be cut at. In the last entry one good variable does
  // not save the call.
  const EnvironmentVariables refused[] = {
      {{"", "value"}},
      {{"A=B", "value"}},
      {{std::string("A\0B", 3), "value"}},
      {{"FINE", "v"}, {"VALUE", std::string("a\0b", 3)}},
  };
  for (const EnvironmentVariables& variables : refused) {
    std::error_code ec;
    EXPECT_FALSE(launchNewInstance(tmp / "B", {}, variables, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
  }
  // Given the time a started instance would take to record its run.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_THAT(instance.runs(), IsEmpty());
}

TEST_F(ProcessTest, ANewInstanceWithoutItsProgramIsNotStarted) {
  std::error_code ec;
  // Nothing has been placed at B, so the lookup of the program fails and the error comes back in
  // `ec`.
  EXPECT_FALSE(launchNewInstance(tmp / "B", {}, {}, ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace platform
}  // namespace brenik
