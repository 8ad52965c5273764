// Starting other programs: one run to its end, and a new instance of the
// running bundle that outlives this process.
//
// A macOS layer implements both with its own services (a task for the run,
// the workspace's launch of a bundle URL for the new instance); the layer
// here uses posix_spawn. Programs are always started directly, never
// through a shell, so no argument is ever read as shell syntax.

#ifndef BRENIK_PLATFORM_PROCESS_H_
#define BRENIK_PLATFORM_PROCESS_H_

#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "filesystem/path.h"

namespace brenik {
namespace platform {

// How a program that was run to its end ended.
struct ProgramResult {
  enum class Ending {
    // `code`: the errno value of the failed start (or of a failed wait, when
    // the end cannot be learnt)
    NotStarted,
    Exited,      // `code`: the exit status the program returned
    Signalled,   // `code`: the number of the signal that ended it
  };
  Ending ending = Ending::NotStarted;
  int code = 0;

  // Only a normal exit with status 0 is a success.
  bool succeeded() const { return ending == Ending::Exited && code == 0; }
};

// Starts `program` with `arguments` after its own name (its argv[0] is the
// program's unixy text), in the folder `workingFolder`, with this process's
// environment and standard streams, and blocks until it ends, with no time
// limit. A program that is missing, not executable or refused by the system
// gives NotStarted; the call itself never ends the process.
ProgramResult runProgram(const filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const filesystem::path& workingFolder);

// Variables given to a started program on top of this process's
// environment: name to value.
using EnvironmentVariables = std::map<std::string, std::string>;

// The same with this process's environment with `variables` set in the
// program's, each replacing an inherited variable of its name; this
// process's own environment is left as it is. A variable that cannot be
// passed (see launchNewInstance) gives NotStarted with EINVAL.
ProgramResult runProgram(const filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const filesystem::path& workingFolder,
                         const EnvironmentVariables& variables);

// Starts a new instance of the application bundle at `bundle` with
// `arguments`, while this one still runs. The instance is detached: it runs
// in a session of its own, with this process's standard streams, and nobody
// waits for it. Its environment is this process's with `variables` set,
// each replacing an inherited variable of its name (a macOS layer puts them
// into the launch configuration's environment). Here the instance is the
// program <bundle>/Contents/MacOS/<the running executable's file name>.
// True when it was started; false with `ec` set when it could not be (a
// variable whose name is empty or holds "=", or whose name or value holds a
// NUL byte, gives EINVAL and starts nothing).
bool launchNewInstance(const filesystem::path& bundle,
                       const std::vector<std::string>& arguments,
                       const EnvironmentVariables& variables, std::error_code& ec);

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_PROCESS_H_
