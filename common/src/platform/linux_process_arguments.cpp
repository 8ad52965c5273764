// The process's arguments on Linux: /proc/self/cmdline, where each argument
// ends with a NUL byte.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace brenik {
namespace platform {

std::vector<std::string> getProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const std::string::size_type end = text.find('\0', start);
    if (end == std::string::npos) {
      args.push_back(text.substr(start));
      break;
    }
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace platform
}  // namespace brenik
