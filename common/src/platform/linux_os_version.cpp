// The operating system's version text on Linux: the kernel's name and
// release as uname gives them, for example "Linux 6.1.0-18-amd64".

#include <sys/utsname.h>

#include "platform/platform.h"

namespace brenik {
namespace platform {

std::string getOSVersion() {
  struct utsname name;
  if (::uname(&name) != 0) return std::string();
  return std::string(name.sysname) + " " + name.release;
}

}  // namespace platform
}  // namespace brenik
