// A program started with posix_spawn and left running: a detached thread
// waits for its end, so that its exit status is collected.

#include <errno.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/program_start.h"

extern char** environ;

namespace brenik {
namespace platform {
namespace {

void collectEnd(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// 0 with `child` set, or the errno value of the failure; glibc reports a
// failed exec (missing or not executable program) here too.
int spawn(const std::string& program, const std::vector<std::string>& arguments,
          const std::string& folder, pid_t& child) {
  std::vector<std::string> texts{program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (const int error = ::posix_spawn_file_actions_init(&actions)) return error;
  int error = ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  if (error == 0) {
    error = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  }
  ::posix_spawn_file_actions_destroy(&actions);
  return error;
}

}  // namespace

bool startProgram(const filesystem::path& program, const std::vector<std::string>& arguments,
                  const filesystem::path& workingFolder, std::error_code& ec) {
  pid_t child = -1;
  if (const int error = spawn(program.toUnixyPath(), arguments, workingFolder.toUnixyPath(), child)) {
    ec = std::error_code(error, std::generic_category());
    return false;
  }
  std::thread(collectEnd, child).detach();
  ec.clear();
  return true;
}

}  // namespace platform
}  // namespace brenik
