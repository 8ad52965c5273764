// The system log of this platform layer: the lines the platform queries
// leave for whoever watches the process. They are not lines of the
// application's log file; here they go to standard error.

#ifndef BRENIK_PLATFORM_SYSTEM_LOG_H_
#define BRENIK_PLATFORM_SYSTEM_LOG_H_

namespace brenik {
namespace platform {

// Writes the printf-formatted text and a line feed to standard error as one
// write.
void systemLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_SYSTEM_LOG_H_
