#include "utils/SentryLogger.h"

#include <ios>
#include <map>
#include <utility>

#include "utils/ReportClient.h"

namespace sentry {
namespace {

// Every statement passes a listed value; an unlisted one travels as "".
template <typename Key>
std::string wireName(const std::map<Key, std::string>& table, Key key) {
  auto found = table.find(key);
  return found != table.end() ? found->second : std::string();
}

void writePrefix(std::ostringstream& text, details::Severity severity,
                 std::string_view file, unsigned int line) {
  text << '[' << details::displayName(severity) << ": "
       << logging::sourceFileName(file) << '(' << line << ")] ";
}

// The moved-in stream's head carries date and time, so the object's own
// prefix is dropped. An inert object stays inert: a Debug report joined
// with a log stream of another level still writes that line, but reports
// nothing.
void adopt(logging::LogStream& member, bool& hasLogStream,
           std::ostringstream& text, logging::LogStream&& stream) {
  member = std::move(stream);
  hasLogStream = true;
  if (text.bad()) return;
  text.str(std::string());
  text.clear();
}

// The text the report carries, or "" when there is nothing to report: the
// log stream's whole line when one was adopted. A hidden line is sealed
// first, so the report carries exactly what the log gets and never the
// message in clear.
std::string reportText(bool hasLogStream, logging::LogStream& logStream,
                       std::ostringstream& text) {
  if (hasLogStream) text << logStream.seal().str();
  if (text.fail()) return std::string();
  return text.str();
}

}  // namespace

SentryLogger::SentryLogger() { text.setstate(std::ios::badbit); }

SentryLogger::SentryLogger(details::Severity severity, std::string_view file,
                           unsigned int line) {
  writePrefix(text, severity, file, line);
}

SentryLogger::~SentryLogger() {
  if (details::currentClient() == nullptr) return;
  const std::string report = reportText(hasLogStream, logStream, text);
  if (report.empty()) return;
  if (ReportClient* client = details::currentClient()) {
    client->captureError(report);
  }
  // The members go next; the log stream writes its line last.
}

SentryLogger& SentryLogger::operator<<(logging::LogStream&& stream) {
  adopt(logStream, hasLogStream, text, std::move(stream));
  return *this;
}

SentryBreadCrumb::SentryBreadCrumb() { text.setstate(std::ios::badbit); }

SentryBreadCrumb::SentryBreadCrumb(details::Severity severity,
                                   std::string_view file, unsigned int line,
                                   details::Category category,
                                   const std::string& type) {
  writePrefix(text, severity, file, line);
  breadCrumb =
      details::SentryBreadCrumb(wireName(details::severityMapping, severity),
                                wireName(details::categoryMapping, category),
                                type);
}

SentryBreadCrumb::~SentryBreadCrumb() {
  if (details::currentClient() == nullptr) return;
  std::string report = reportText(hasLogStream, logStream, text);
  if (report.empty()) return;
  breadCrumb.message = std::move(report);
  if (ReportClient* client = details::currentClient()) {
    client->addBreadCrumb(std::move(breadCrumb));
  }
  // The members go next; the log stream writes its line last.
}

SentryBreadCrumb& SentryBreadCrumb::operator<<(logging::LogStream&& stream) {
  adopt(logStream, hasLogStream, text, std::move(stream));
  return *this;
}

SentryBreadCrumb& SentryBreadCrumb::operator<<(
    const brenik::filesystem::path& path) {
  if (path.root.empty() && path.components.empty()) return *this;
  const std::string unixy = path.toUnixyPath();
  std::string shown = safeFilter(unixy);
  if (shown == unixy) {
    shown = path.root;
    if (!path.components.empty()) shown += "/.../" + path.components.back();
  }
  return *this << shown;
}

SentryBreadCrumb logBreadCrumb(details::Severity severity,
                               std::string_view file, unsigned int line,
                               details::Category category,
                               const std::string& type) {
  if (severity == details::Severity::Debug) return SentryBreadCrumb();
  return SentryBreadCrumb(severity, file, line, category, type);
}

SentryLogger logMessage(details::Severity severity, std::string_view file,
                        unsigned int line) {
  if (severity == details::Severity::Debug) return SentryLogger();
  return SentryLogger(severity, file, line);
}

}  // namespace sentry
