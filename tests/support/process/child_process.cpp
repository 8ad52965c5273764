/*
 * Spawns one program with posix_spawn, waits for it to end and reads back the two files that took
 * its output. Because files rather than pipes collect the output, the child cannot block on a full
 * pipe while the parent only waits. `argv` needs at least one element, whose text is the program's
 * path; PATH is not searched.
 */
#include "support/process/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace brenik {
namespace test {
namespace {

// The pointers lead into `texts`, so those strings must outlive the result unchanged. The closing
// null marks the end of the list for posix_spawn.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string contentOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

ProcessOutcome runProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment,
                          const filesystem::path& captureFolder) {
  const std::string outFile = (captureFolder / "stdout.txt").toUnixyPath();
  const std::string errFile = (captureFolder / "stderr.txt").toUnixyPath();
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment;
  std::vector<char*> argp = pointersTo(args);
  std::vector<char*> envp = pointersTo(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = -1;
  const int started =
      posix_spawn(&child, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);

  ProcessOutcome outcome;
  // posix_spawn returns its error number; the outcome then keeps exitCode -1000, signal 0 and
  // empty texts.
  if (started != 0) return outcome;
  int status = 0;
  pid_t waited;
  // A signal handled in this process can interrupt the wait. Without the retry the output would be
  // read before the child is done.
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // Exit status 3 gives exitCode 3 and signal 0; death by signal 9 leaves exitCode at -1000 and
  // sets signal to 9.
  if (waited == child && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (waited == child && WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.standardOutput = contentOf(outFile);
  outcome.standardError = contentOf(errFile);
  return outcome;
}

}  // namespace test
}  // namespace brenik
