// Starting a program without waiting for its end.

#ifndef BRENIK_PLATFORM_PROGRAM_START_H_
#define BRENIK_PLATFORM_PROGRAM_START_H_

#include <string>
#include <system_error>
#include <vector>

#include "filesystem/path.h"

namespace brenik {
namespace platform {

// Starts `program` directly (never through a shell) with `arguments` after
// its own name, in `workingFolder`, with this process's environment and
// standard streams, and returns at once. The child stays in this process's
// session; its end is collected in the background, so it leaves no zombie
// behind. False, with `ec` set, when it cannot be started (a missing or not
// executable program, a missing working folder).
bool startProgram(const filesystem::path& program, const std::vector<std::string>& arguments,
                  const filesystem::path& workingFolder, std::error_code& ec);

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_PROGRAM_START_H_
