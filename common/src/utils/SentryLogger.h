// Statements that log a line and report it in one expression.
//
// Breadcrumb statement: writes the log line and records a breadcrumb of the
// category in the client's current event.
//
//   sentry::logBreadCrumb(sentry::details::Severity::Info, __FILE__, __LINE__,
//                         sentry::details::Category::Update, "default")
//       << logging::log(logging::Severity::Info, __FILE__, __LINE__)
//       << "Downloading " << url;
//
// Event statement: writes the log line and sends an error event.
//
//   sentry::logMessage(sentry::details::Severity::Error, __FILE__, __LINE__)
//       << logging::log(logging::Severity::Error, __FILE__, __LINE__)
//       << "Update failed";
//
// A stream object alone, without a log stream, reports its own text
// ("[" severity ": " file "(" line ")] " message) and writes no log line.
//
// When the statement ends, the report (the complete log line, head with date
// and time included) goes to the client first, then the line is logged. A
// hidden line is reported sealed, exactly as the log gets it.
// Debug statements do nothing. Without a client only the line is logged.

#ifndef BRENIK_UTILS_SENTRYLOGGER_H_
#define BRENIK_UTILS_SENTRYLOGGER_H_

#include <sstream>
#include <string>
#include <string_view>

#include "filesystem/path.h"
#include "logging/Internal.h"
#include "utils/SentryBreadCrumbRecord.h"
#include "utils/SentrySeverity.h"

namespace sentry {

// Sends an error event when destroyed. Made by logMessage for one statement.
class SentryLogger {
 public:
  // Inert: everything written is dropped and nothing is reported.
  SentryLogger();
  // Holds the text prefix "[" display name ": " file name "(" line ")] ".
  SentryLogger(details::Severity severity, std::string_view file,
               unsigned int line);
  SentryLogger(const SentryLogger&) = delete;
  SentryLogger& operator=(const SentryLogger&) = delete;
  // Hands the text to the client's captureError, then the adopted log stream
  // writes its line.
  ~SentryLogger();

  // Adopts the statement's log stream: later parts go into it, and the
  // report carries the log line instead of this object's own prefix.
  SentryLogger& operator<<(logging::LogStream&& stream);

  template <typename T>
  SentryLogger& operator<<(const T& value) {
    if (hasLogStream) {
      logStream << value;
    } else {
      text << value;
    }
    return *this;
  }

 private:
  bool hasLogStream = false;
  logging::LogStream logStream;
  std::ostringstream text;
};

// Records a breadcrumb when destroyed. Made by logBreadCrumb for one
// statement.
class SentryBreadCrumb {
 public:
  // Inert: everything written is dropped and nothing is recorded.
  SentryBreadCrumb();
  // The prefix as for SentryLogger, and a record with the wire names of
  // `severity` and `category`, `type` and the current time.
  SentryBreadCrumb(details::Severity severity, std::string_view file,
                   unsigned int line, details::Category category,
                   const std::string& type);
  SentryBreadCrumb(const SentryBreadCrumb&) = delete;
  SentryBreadCrumb& operator=(const SentryBreadCrumb&) = delete;
  // Hands the record with the text to the client's addBreadCrumb, then the
  // adopted log stream writes its line.
  ~SentryBreadCrumb();

  // As SentryLogger::operator<<(logging::LogStream&&).
  SentryBreadCrumb& operator<<(logging::LogStream&& stream);

  // Writes a path without showing the user's folders: its Unix text with
  // every registered folder replaced by "..."; when nothing is registered in
  // it, the root, "/.../" and the last component ("/tmp/a/b" shows as
  // "//.../b", "a/b" as "/.../b", "/" as "/"). The empty path writes nothing.
  SentryBreadCrumb& operator<<(const brenik::filesystem::path& path);

  template <typename T>
  SentryBreadCrumb& operator<<(const T& value) {
    if (hasLogStream) {
      logStream << value;
    } else {
      text << value;
    }
    return *this;
  }

 private:
  bool hasLogStream = false;
  logging::LogStream logStream;
  details::SentryBreadCrumb breadCrumb;
  std::ostringstream text;
};

// Starts a breadcrumb statement: the inert object for Debug.
SentryBreadCrumb logBreadCrumb(details::Severity severity,
                               std::string_view file, unsigned int line,
                               details::Category category,
                               const std::string& type);

// Starts an event statement: the inert object for Debug.
SentryLogger logMessage(details::Severity severity, std::string_view file,
                        unsigned int line);

}  // namespace sentry

#endif  // BRENIK_UTILS_SENTRYLOGGER_H_
