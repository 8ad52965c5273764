// Runs a program of the build as a child process, the way a user's shell
// would start it, for tests of whole executables.

#ifndef BRENIK_TESTS_SUPPORT_PROCESS_CHILD_PROCESS_H_
#define BRENIK_TESTS_SUPPORT_PROCESS_CHILD_PROCESS_H_

#include <string>
#include <vector>

#include "filesystem/path.h"

namespace brenik {
namespace test {

struct ProcessOutcome {
  // The exit code, or -1000 when the program did not exit normally (a
  // signal, or it could not be started).
  int exitCode = -1000;
  // The signal that ended the program; 0 when none did.
  int signal = 0;
  std::string standardOutput;
  std::string standardError;
};

// Starts `argv[0]` with the arguments `argv` and exactly the variables
// `environment` ("NAME=value"), standard input from /dev/null, and waits for
// it. Its standard output and error go to "stdout.txt" and "stderr.txt" in
// `captureFolder` (replaced), and are returned as well.
ProcessOutcome runProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment,
                          const filesystem::path& captureFolder);

}  // namespace test
}  // namespace brenik

#endif  // BRENIK_TESTS_SUPPORT_PROCESS_CHILD_PROCESS_H_
