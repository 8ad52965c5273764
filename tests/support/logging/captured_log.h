// Test helpers for reading what the process log emits.

#ifndef BRENIK_TESTS_SUPPORT_LOGGING_CAPTURED_LOG_H_
#define BRENIK_TESTS_SUPPORT_LOGGING_CAPTURED_LOG_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <date/date.h>

#include "logging/Internal.h"

namespace logging {
namespace testing {

// Makes itself the log's handler for its lifetime and keeps every line.
// Afterwards lines are discarded, so nothing reaches a destroyed capture.
class CapturedLog {
 public:
  CapturedLog() {
    logging::setLogHandler([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~CapturedLog() { logging::setLogHandler([](std::string_view) {}); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

using Micros = std::chrono::time_point<std::chrono::system_clock,
                                       std::chrono::microseconds>;

inline Micros nowMicros() {
  return std::chrono::floor<std::chrono::microseconds>(
      std::chrono::system_clock::now());
}

// A log line taken apart: "[" severity ": " time ": " file "(" line ")] "
// message.
struct LineParts {
  std::string severity;
  Micros time;
  std::string file;
  unsigned long line = 0;
  std::string message;
};

// Empty when `text` is not a log line with a time of the form
// "YYYY-MM-DD hh:mm:ss.ffffff".
inline std::optional<LineParts> parseLine(const std::string& text) {
  constexpr std::size_t kTimeChars = 26;
  if (text.empty() || text[0] != '[') return std::nullopt;
  const std::size_t severityEnd = text.find(": ");
  if (severityEnd == std::string::npos) return std::nullopt;
  const std::size_t timeStart = severityEnd + 2;
  if (text.compare(timeStart + kTimeChars, 2, ": ") != 0) return std::nullopt;
  const std::size_t fileStart = timeStart + kTimeChars + 2;
  const std::size_t headEnd = text.find(")] ", fileStart);
  if (headEnd == std::string::npos) return std::nullopt;
  const std::size_t lineStart = text.rfind('(', headEnd);
  if (lineStart == std::string::npos || lineStart < fileStart) {
    return std::nullopt;
  }

  LineParts parts;
  parts.severity = text.substr(1, severityEnd - 1);
  const std::string time = text.substr(timeStart, kTimeChars);
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
  char end = 0;
  if (time[19] != '.' ||
      std::sscanf(time.c_str(), "%4d-%2u-%2u %2u:%2u:%2u.%6u%c", &year, &month,
                  &day, &hour, &minute, &second, &micros, &end) != 7) {
    return std::nullopt;
  }
  const date::year_month_day calendarDay{date::year(year), date::month(month),
                                         date::day(day)};
  if (!calendarDay.ok()) return std::nullopt;
  parts.time = date::sys_days(calendarDay) + std::chrono::hours(hour) +
               std::chrono::minutes(minute) + std::chrono::seconds(second) +
               std::chrono::microseconds(micros);
  parts.file = text.substr(fileStart, lineStart - fileStart);
  const std::string line = text.substr(lineStart + 1, headEnd - lineStart - 1);
  if (line.empty() ||
      line.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  parts.line = std::stoul(line);
  parts.message = text.substr(headEnd + 3);
  return parts;
}

// The messages of the log lines in `content` (a log file's text), in order;
// a line that is not a log line shows up as "not a log line: " + the line.
inline std::vector<std::string> messagesOf(const std::string& content) {
  std::vector<std::string> messages;
  std::istringstream in(content);
  for (std::string line; std::getline(in, line);) {
    auto parts = parseLine(line);
    messages.push_back(parts ? parts->message : "not a log line: " + line);
  }
  return messages;
}

// "<severity> <message>" of each of `lines` (captured or read log lines), in
// order; a line that is not a log line shows up as "not a log line: " + it.
inline std::vector<std::string> severityAndMessages(const std::vector<std::string>& lines) {
  std::vector<std::string> result;
  for (const std::string& line : lines) {
    const auto parts = parseLine(line);
    result.push_back(parts ? parts->severity + " " + parts->message : "not a log line: " + line);
  }
  return result;
}

// The messages of `lines` (captured or read log lines) of `severity` that the
// source file `file` logged, in order; other lines are left out.
inline std::vector<std::string> messagesAt(const std::vector<std::string>& lines,
                                           const std::string& severity,
                                           const std::string& file) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    const auto parts = parseLine(line);
    if (parts && parts->severity == severity && parts->file == file) {
      found.push_back(parts->message);
    }
  }
  return found;
}

}  // namespace testing
}  // namespace logging

#endif  // BRENIK_TESTS_SUPPORT_LOGGING_CAPTURED_LOG_H_
