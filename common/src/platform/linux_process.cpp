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

// argv for posix_spawn: the program's text, the arguments, then null. The
// pointers live as long as `texts`.
std::vector<char*> argumentVector(std::vector<std::string>& texts) {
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

  // Starts the program; 0 with `child` set, or the errno value of the
  // failure (glibc reports a failed exec here too).
  int spawn(const path& program, const std::vector<std::string>& arguments, pid_t& child) {
    const std::string file = program.toUnixyPath();
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(file);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = argumentVector(texts);
    return ::posix_spawn(&child, file.c_str(), &actions_, &attributes_, argv.data(), environ);
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool actionsReady_ = false;
  bool attributesReady_ = false;
};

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
  SpawnSetup setup;
  if (const int error = setup.ready()) return notStarted(error);
  if (const int error = setup.changeFolder(workingFolder.toUnixyPath())) return notStarted(error);
  pid_t child = -1;
  if (const int error = setup.spawn(program, arguments, child)) return notStarted(error);
  return waitFor(child);
}

bool launchNewInstance(const path& bundle, const std::vector<std::string>& arguments,
                       std::error_code& ec) {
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
  if (error == 0) error = setup.spawn(program, arguments, child);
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
