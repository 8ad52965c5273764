// Alerts without a window system: standard error.

#include <cstdio>
#include <string>

#include "platform/alert.h"

namespace brenik {
namespace platform {

long runSystemAlert(const Alert& alert) {
  const std::string lines = alert.heading + "\n" + alert.text + "\n";
  std::fwrite(lines.data(), 1, lines.size(), stderr);
  std::fflush(stderr);
  return kAlertFirstButtonReturn;
}

}  // namespace platform
}  // namespace brenik
