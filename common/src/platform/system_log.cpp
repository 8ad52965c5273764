/*
 * Formats a message in two passes, first to measure and then to fill, so that text of any length
 * goes out whole.
 */
#include "platform/system_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace brenik {
namespace platform {

void systemLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A va_list is used up by one vsnprintf, so the measuring pass gets a copy.
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) {
    va_end(args);
    return;
  }
  std::string line(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(line.data(), line.size(), format, args);
  va_end(args);
  // The extra byte held the terminating NUL.
  line.back() = '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
}  // namespace brenik
