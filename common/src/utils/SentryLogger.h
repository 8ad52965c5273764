// Statements that log a line and report it in one expression.
//
// The code writes them with the macros below, so the log line and the report
// name the caller's source file and line. Breadcrumb statement: writes the
// log line and records a breadcrumb of the category, of the default type, in
// the client's current event.
//
//   BRENIK_BREADCRUMB(Info, Update) << "Downloading " << url;
//
// Event statement: writes the log line and sends an error event.
//
//   BRENIK_ERROR_EVENT(Error) << "Update failed";
//
// The _AS forms take the report's severity and the line's apart, for the few
// statements where they differ; the plain forms use one for both. Severities
// and categories are enumerator names of sentry::details::Severity (the
// same names as logging::Severity) and sentry::details::Category.
//
// A stream object alone (logBreadCrumb or logMessage, without a log stream)
// reports its own text ("[" severity ": " file "(" line ")] " message) and
// writes no log line.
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
SentryBreadCrumb logBreadCrumb(
    details::Severity severity, std::string_view file, unsigned int line,
    details::Category category,
    const std::string& type = details::kDefaultBreadCrumbType);

// Starts an event statement: the inert object for Debug.
SentryLogger logMessage(details::Severity severity, std::string_view file,
                        unsigned int line);

}  // namespace sentry

// Log line and breadcrumb, named after `file` (a source path) instead of
// the caller's file: for code whose lines carry a fixed source name.
#define BRENIK_BREADCRUMB_AT(file, reportSeverity, lineSeverity, category)     \
  ::sentry::logBreadCrumb(::sentry::details::Severity::reportSeverity, (file), \
                          __LINE__, ::sentry::details::Category::category)     \
      << ::logging::log(::logging::Severity::lineSeverity, (file), __LINE__)

// Log line of `lineSeverity` and breadcrumb of `reportSeverity`.
#define BRENIK_BREADCRUMB_AS(reportSeverity, lineSeverity, category) \
  BRENIK_BREADCRUMB_AT(__FILE__, reportSeverity, lineSeverity, category)

// Log line and breadcrumb of one severity.
#define BRENIK_BREADCRUMB(severity, category) \
  BRENIK_BREADCRUMB_AS(severity, severity, category)

// Log line of `lineSeverity` and error event of `reportSeverity`.
#define BRENIK_ERROR_EVENT_AS(reportSeverity, lineSeverity)                   \
  ::sentry::logMessage(::sentry::details::Severity::reportSeverity, __FILE__, \
                       __LINE__)                                              \
      << ::logging::log(::logging::Severity::lineSeverity, __FILE__, __LINE__)

// Log line and error event of one severity.
#define BRENIK_ERROR_EVENT(severity) BRENIK_ERROR_EVENT_AS(severity, severity)

#endif  // BRENIK_UTILS_SENTRYLOGGER_H_
