// The bootstrap executable run as a process, in an environment of the
// test's own: its log file, standard error and exit code.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "support/filesystem/temp_dir.h"
#include "support/logging/captured_log.h"

namespace {

using ::logging::testing::messagesOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

struct Outcome {
  // Stays at -1000 when the fork or the wait fails or a signal ends the child. No real status can
  // equal it, since WEXITSTATUS yields 0 to 255.
  int exitCode = -1000;
  std::string standardError;
};

// The constructor makes the application folder that bundleArgs names. The home, data and temporary
// folders that run puts in the environment are not made here, so a test can tell what the
// bootstrap creates itself.
class BootstrapProcessTest : public brenik::test::temp_dir_test {
 protected:
  BootstrapProcessTest() {
    std::filesystem::create_directories((tmp / "bundle/Contents").toUnixyPath());
  }

  // Runs the bootstrap with `args` after the program name, HOME,
  // XDG_DATA_HOME, TMPDIR and the language variables pointing at this test's
  // own values, and nothing else in its environment.
  Outcome run(std::vector<std::string> args, const std::string& language = "en_US") {
    // The child uses argv[0] both as the path to execute and as the program name.
    args.insert(args.begin(), BRENIK_BOOTSTRAP_EXECUTABLE);
    const std::vector<std::string> environment = {
        "HOME=" + (tmp / "home").toUnixyPath(),
        "XDG_DATA_HOME=" + (tmp / "data").toUnixyPath(),
        "TMPDIR=" + (tmp / "tmp").toUnixyPath(),
        "LANGUAGE=" + language,
        "LANG=C",
    };
    const std::string errorFile = (tmp / "stderr.txt").toUnixyPath();
    // The child must not return into the test code. If execve fails, _exit(127) ends the child
    // without running destructors, which would remove the parent's temporary folder, or flushing
    // copied output buffers.
    const pid_t child = ::fork();
    if (child == 0) {
      // Truncated, so a second run in the same test does not see the error text of the first.
      const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int out = ::open("/dev/null", O_WRONLY);
      ::dup2(err, STDERR_FILENO);
      ::dup2(out, STDOUT_FILENO);
      // execve wants arrays of mutable pointers closed by a null pointer. They point into args and
      // env, which stay alive and unchanged until the call; env is a copy because environment is
      // const.
      std::vector<char*> argv, envp;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::vector<std::string> env = environment;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    Outcome outcome;
    int status = 0;
    // Waits for the end of the child, so the log and the error file are complete when run returns.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
      outcome.exitCode = WEXITSTATUS(status);
    }
    outcome.standardError = tmp.read("stderr.txt");
    return outcome;
  }

  // The folder exists but is empty: no test here puts anything into it.
  std::vector<std::string> bundleArgs() const {
    return {"--nativeStartupPath", (tmp / "bundle/Contents").toUnixyPath()};
  }

  // The "data" part is the XDG_DATA_HOME that run sets; the bootstrap adds the rest.
  bool logExists() const {
    return std::filesystem::exists((tmp / "data/verdane/launcher_log.txt").toUnixyPath());
  }
  std::vector<std::string> logMessages() const {
    return messagesOf(tmp.read("data/verdane/launcher_log.txt"));
  }
};

// A newline at the end adds no empty line, and empty text gives no lines at all, on which an Each
// matcher passes.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// True when `expected` occurs in `all` in this order, perhaps with other
// elements between.
bool inOrder(const std::vector<std::string>& all, const std::vector<std::string>& expected) {
  auto at = all.begin();
  for (const std::string& e : expected) {
    // The search resumes behind the previous match, so a repeated element needs as many
    // occurrences: {a, a} is not found in {a, b}.
    at = std::find(at, all.end(), e);
    if (at == all.end()) return false;
    ++at;
  }
  return true;
}

// A function: the build configuration is not built yet when globals of
// this file are.
std::string firstLine() {
  return "Running launcher bootstrap (version " + BootstrapBuildConfig.bootstrapVersion + ")";
}

TEST_F(BootstrapProcessTest, NormalStartWritesAFreshLogAndEndsAsAFailedCoreStart) {
  // The old line shows whether the run replaces the log or appends to it.
  tmp.write("data/verdane/launcher_log.txt", "a line of the previous run\n");
  const Outcome outcome = run(bundleArgs());

  EXPECT_EQ(outcome.exitCode, 1);
  const std::vector<std::string> messages = logMessages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), firstLine());
  EXPECT_THAT(messages, Each(Not(HasSubstr("previous run"))));
  EXPECT_THAT(messages, Each(Not(StartsWith("not a log line"))));
  EXPECT_TRUE(inOrder(messages, {
                                    firstLine(),
                                    "Failed to determine configuration file size: No such file or directory",
                                    "Native Launcher Version: " + BootstrapBuildConfig.bootstrapVersion,
                                    "Application Data directory: //.../verdane",
                                    "Executable Path: //.../bootstrap",
                                    "App Directory dir: //.../Contents",
                                    "Game data directory: //.../verdane",
                                    "Launcher dir: //.../launcher",
                                    "Java dir: //.../jre-x64",
                                    "TmpDir dir: //.../VerdaneLauncher",
                                    "x64: true",
                                }))
      << ::testing::PrintToString(messages);
  // No alert: the only line on standard error is the executable lookup's.
  EXPECT_THAT(linesOf(outcome.standardError), Each(StartsWith("Claimed it found a path: ")));
  // Neither folder exists before the run, so finding them shows that the bootstrap made them.
  EXPECT_TRUE(std::filesystem::is_directory((tmp / "data/verdane/launcher").toUnixyPath()));
  EXPECT_TRUE(std::filesystem::is_directory((tmp / "tmp/VerdaneLauncher").toUnixyPath()));
}

// The switch counts as a whole argument in exact case and may follow other arguments; a value, a
// suffix or other capitals make it a different argument, and the log is written.
TEST_F(BootstrapProcessTest, OnlyTheExactUiSwitchKeepsTheLogFileClosed) {
  struct Case {
    std::vector<std::string> args;
    bool logFile;
  };
  const Case cases[] = {
      {{"--launcherui"}, false},
      {{"--skipUpdate", "--launcherui"}, false},
      {{"--LauncherUI"}, true},
      {{"--launcherui=1"}, true},
      {{"--launcherui2"}, true},
  };
  for (const Case& c : cases) {
    // Without this, the log of an earlier case would satisfy logExists.
    std::filesystem::remove_all((tmp / "data").toUnixyPath());
    std::vector<std::string> args = bundleArgs();
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome outcome = run(args);
    // The start fails in the same way with and without a log file.
    EXPECT_EQ(outcome.exitCode, 1) << c.args.back();
    EXPECT_EQ(logExists(), c.logFile) << c.args.back();
  }
}

TEST_F(BootstrapProcessTest, ExecutableThatIsNotWritableIsRefusedWithAnAlert) {
  struct Case {
    std::string executable;
    std::string shown;
  };
  // The message quotes a path that contains spaces and leaves the other bare.
  const Case cases[] = {
      {"/nonexistent/bootstrap", "/nonexistent/bootstrap"},
      {"/no such folder/bootstrap", "'/no such folder/bootstrap'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = bundleArgs();
    args.insert(args.end(), {"--nativeExecutable", c.executable});
    const Outcome outcome = run(args);

    // An exit status keeps the low eight bits, so -1 arrives as 255.
    EXPECT_EQ(outcome.exitCode, 255) << c.executable;  // -1
    // The second case also finds firstLine in front, because a start replaces the log of the one
    // before.
    const std::vector<std::string> messages = logMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), firstLine());
    EXPECT_EQ(messages.back(), "main executable is not writable: " + c.shown);
    EXPECT_THAT(linesOf(outcome.standardError),
                Contains("Unable to start Verdane, if you are running from a dmg, please drag to "
                         "Applications and try again."));
    EXPECT_THAT(linesOf(outcome.standardError), Contains("Verdane Launcher"));
  }
}

TEST_F(BootstrapProcessTest, DisplayLanguageComesFromTheEnvironmentWithoutASettingsFile) {
  // LANGUAGE is a list separated by colons. Its first entry, xx_YY, is looked up with a hyphen as
  // xx-YY.json, and the log names that file as not found.
  run(bundleArgs(), "xx_YY:fr_FR");
  EXPECT_THAT(logMessages(), Contains("No locale matching [xx-YY.json] found."));
}

}  // namespace
