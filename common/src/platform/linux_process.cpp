// Programs started with posix_spawn: the working folder is set by the spawn
// itself (posix_spawn_file_actions_addchdir_np), so nothing runs in the
// child between fork and exec but the C library's own steps.

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"

extern char** environ;

namespace brenik {
namespace platform {
namespace {

using filesystem::path;

// A null-terminated vector for posix_spawn (argv, envp) over `texts`; the
// pointers live as long as `texts`.
std::vector<char*> nullTerminated(std::vector<std::string>& texts) {
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  return argv;
}

// Owns the spawn's attribute objects, so every path out destroys them.
class SpawnSetup {
 public:
  SpawnSetup() {
    actionsReady_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    attributesReady_ = ::posix_spawnattr_init(&attributes_) == 0;
  }
  ~SpawnSetup() {
    if (actionsReady_) ::posix_spawn_file_actions_destroy(&actions_);
    if (attributesReady_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // 0 or the errno value of the failure.
  int ready() const { return actionsReady_ && attributesReady_ ? 0 : ENOMEM; }
  int changeFolder(const std::string& folder) {
    return ::posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
  }
  int ownSession() { return ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID); }

  // Starts the program with the environment `envp` (null-terminated);
  // 0 with `child` set, or the errno value of the failure (glibc reports a
  // failed exec here too).
  int spawn(const path& program, const std::vector<std::string>& arguments, pid_t& child,
            char* const* envp = environ) {
    const std::string file = program.toUnixyPath();
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(file);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = nullTerminated(texts);
    return ::posix_spawn(&child, file.c_str(), &actions_, &attributes_, argv.data(), envp);
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool actionsReady_ = false;
  bool attributesReady_ = false;
};

bool isUsableVariable(const std::string& name, const std::string& value) {
  return !name.empty() && name.find_first_of(std::string("=\0", 2)) == std::string::npos &&
         value.find('\0') == std::string::npos;
}

// "NAME=value" texts of this process's environment with `variables` set;
// false when one of them cannot be passed.
bool environmentWith(const EnvironmentVariables& variables, std::vector<std::string>& texts) {
  for (const auto& [name, value] : variables) {
    if (!isUsableVariable(name, value)) return false;
  }
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (variables.count(text.substr(0, text.find('='))) == 0) texts.push_back(text);
  }
  for (const auto& [name, value] : variables) texts.push_back(name + "=" + value);
  return true;
}

ProgramResult notStarted(int error) {
  return ProgramResult{ProgramResult::Ending::NotStarted, error};
}

// Waits for `child` to end; a wait interrupted by a signal is resumed.
ProgramResult waitFor(pid_t child) {
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return notStarted(errno);
  if (WIFEXITED(status)) return ProgramResult{ProgramResult::Ending::Exited, WEXITSTATUS(status)};
  return ProgramResult{ProgramResult::Ending::Signalled, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

}  // namespace

ProgramResult runProgram(const path& program, const std::vector<std::string>& arguments,
                         const path& workingFolder) {
  return runProgram(program, arguments, workingFolder, {});
}

ProgramResult runProgram(const path& program, const std::vector<std::string>& arguments,
                         const path& workingFolder, const EnvironmentVariables& variables) {
  std::vector<std::string> environment;
  if (!environmentWith(variables, environment)) return notStarted(EINVAL);
  SpawnSetup setup;
  if (const int error = setup.ready()) return notStarted(error);
  if (const int error = setup.changeFolder(workingFolder.toUnixyPath())) return notStarted(error);
  pid_t child = -1;
  std::vector<char*> envp = nullTerminated(environment);
  if (const int error = setup.spawn(program, arguments, child, envp.data())) {
    return notStarted(error);
  }
  return waitFor(child);
}

bool launchNewInstance(const path& bundle, const std::vector<std::string>& arguments,
                       const EnvironmentVariables& variables, std::error_code& ec) {
  std::vector<std::string> environment;
  if (!environmentWith(variables, environment)) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  const path executable = getRunningExecutablePath();
  if (executable.components.empty()) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  const path program = bundle / std::string("Contents/MacOS") / executable.components.back();
  SpawnSetup setup;
  int error = setup.ready();
  if (error == 0) error = setup.ownSession();
  pid_t child = -1;
  std::vector<char*> envp = nullTerminated(environment);
  if (error == 0) error = setup.spawn(program, arguments, child, envp.data());
  if (error != 0) {
    ec = std::error_code(error, std::generic_category());
    return false;
  }
  // Not waited for: the caller ends soon after, and the instance is then
  // adopted by the system like any orphan.
  ec.clear();
  return true;
}

}  // namespace platform
}  // namespace brenik
