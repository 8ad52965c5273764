// Which platform the program is: the macOS one, whatever system it runs on.
// These answers choose the start sequence's branch and the way the launcher
// is started, so they are kept together, apart from every other platform
// answer: a test build can put a platform of its own in their place.

#include "platform/platform.h"

namespace brenik {
namespace platform {

bool isWindows() { return false; }
bool isOSX() { return true; }
bool isLinux() { return false; }
bool shouldUseJar() { return false; }

std::string getOSFriendlyName() { return "OSX " + getOSVersion(); }

}  // namespace platform
}  // namespace brenik
