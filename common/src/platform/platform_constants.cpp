// The answers that do not depend on the system the program runs on: the
// program is the macOS one, built for x86_64.

#include <unistd.h>

#include "platform/platform.h"

namespace brenik {
namespace platform {

bool is64Compatible() { return true; }

std::string getOSArchitecture() { return "x86_64"; }

int64_t getPID() { return static_cast<int64_t>(::getpid()); }

filesystem::path getJavaExecutablePath() {
  return filesystem::path::fromAbstractPath("jre.bundle/Contents/Home/bin/java");
}

}  // namespace platform
}  // namespace brenik
