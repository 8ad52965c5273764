#include "logging/Internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <system_error>
#include <utility>
#include <vector>

#include <date/date.h>

#include "logging/sealed_line.h"

namespace logging {
namespace {

// Read by every emitting thread. Constant-initialised, so they hold their
// values before any static initialiser of the program has run.
std::atomic<bool> isDefault{true};  // no log file or handler set yet
std::atomic<bool> isAlive{true};    // cleared when logSystem is destroyed

// Built in this order and destroyed in reverse: the kept lines outlive the
// system that reads them, and logging has ended before they go.
std::vector<std::string> logBuffer;  // guarded by the mutex of the system
LogHandle logSystem;
LineHandler defaultLogHandler;  // the writer of the last opened log file

// Writes each line and a newline to one file and flushes at once, so the
// file is complete up to the last statement if the process dies. Copies
// share the stream; the file closes with the last copy.
class FileWriter {
 public:
  explicit FileWriter(std::shared_ptr<std::ofstream> out)
      : out_(std::move(out)) {}

  void operator()(std::string_view line) const {
    out_->write(line.data(), static_cast<std::streamsize>(line.size()));
    out_->put('\n');
    out_->flush();
  }

 private:
  std::shared_ptr<std::ofstream> out_;
};

// Opens `file` for the log, truncated unless `append`. The file system makes
// the open (and the truncation), so that refusals come from the interface
// all file access goes through; the writer then keeps a stream of its own,
// appending, because it outlives the caller's file-system object and must
// flush after every line. Returns null with `reason` set on failure.
std::shared_ptr<std::ofstream> openLogFile(
    brenik::filesystem::base_filesystem& fs,
    const brenik::filesystem::path& file, bool append, std::string& reason) {
  std::error_code ec;
  brenik::filesystem::file_handle handle =
      fs.open_file(file, append ? "ab" : "wb", ec);
  if (ec) {
    reason = ec.message();
    return nullptr;
  }
  fs.close_file(handle, ec);
  if (ec) {
    reason = ec.message();
    return nullptr;
  }
  errno = 0;
  auto out = std::make_shared<std::ofstream>(
      file.toUnixyPath(), std::ios::out | std::ios::app | std::ios::binary);
  if (!out->is_open()) {
    reason = errno != 0 ? std::generic_category().message(errno)
                        : "the file stream did not open";
    return nullptr;
  }
  return out;
}

}  // namespace

std::string sourceFileName(std::string_view file) {
  brenik::filesystem::path parsed =
      brenik::filesystem::path::fromUnixyPath(std::string(file));
  return parsed.components.empty() ? parsed.root : parsed.components.back();
}

LogStream::LogStream() { setstate(std::ios::badbit); }

LogStream::LogStream(Severity severity, std::string_view file,
                     unsigned int line) {
  const auto now = std::chrono::floor<std::chrono::microseconds>(
      std::chrono::system_clock::now());
  *this << '[' << severityName(severity) << ": " << date::format("%F %T", now)
        << ": " << sourceFileName(file) << '(' << line << ")] ";
  prefix_ = str();
}

LogStream::LogStream(LogStream&& other)
    : std::ostringstream(std::move(other)), hidden_(other.hidden_) {
  // The other stream must not emit the text it gave away.
  other.str(std::string());
  other.setstate(std::ios::badbit);
  other.prefix_.clear();
}

LogStream& LogStream::operator=(LogStream&& other) {
  std::ostringstream::swap(other);
  prefix_.swap(other.prefix_);
  std::swap(hidden_, other.hidden_);
  return *this;
}

LogStream::~LogStream() {
  // isAlive first: once it is clear, logSystem may already be destroyed.
  if (fail() || !isAlive.load() || !logSystem) return;
  seal();
  logSystem->output(str());
}

LogStream& LogStream::hide() {
  hidden_ = true;
  return *this;
}

LogStream& LogStream::seal() {
  if (!hidden_ || fail()) return *this;
  const std::string line = str();
  const std::size_t head = std::min(prefix_.size(), line.size());
  str(line.substr(0, head) + detail::encrypt(line.substr(head)));
  seekp(0, std::ios::end);
  hidden_ = false;
  return *this;
}

LogStream log(Severity severity, std::string_view file, unsigned int line) {
  if (severity == Severity::Debug) return LogStream();
  return LogStream(severity, file, line);
}

void LogSystem::output(std::string_view line) {
  if (!isAlive.load()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (handler_) {
    handler_(line);
  } else {
    logBuffer.emplace_back(line);
  }
}

void LogSystem::setHandler(LineHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_.swap(handler);
  handler = nullptr;  // the previous handler goes now, under the lock
  if (!handler_) return;
  // Taken out first, so that a handler which logs back into the buffer
  // cannot disturb the replay.
  std::vector<std::string> kept;
  kept.swap(logBuffer);
  for (const std::string& line : kept) handler_(line);
}

// No handler means lines are kept in memory (see LogSystem::output).
LogHandle::LogHandle() : system_(new LogSystem) {}

LogHandle::~LogHandle() {
  // Copies handed to plug-ins come and go; only the end of the process-wide
  // handle ends logging.
  if (this == &logSystem) isAlive.store(false);
}

void open(brenik::filesystem::base_filesystem& fs,
          const brenik::filesystem::path& file, bool append) {
  std::error_code ignored;  // a missing folder shows up as the open's error
  fs.recursive_mkdir(file.parent_path(), ignored);

  std::string reason;
  std::shared_ptr<std::ofstream> out = openLogFile(fs, file, append, reason);
  if (!out) {
    std::cerr << "Could not open the log file " << file.toUnixyPath() << ": "
              << reason << std::endl;
    return;
  }
  defaultLogHandler = FileWriter(std::move(out));
  logSystem->setHandler(defaultLogHandler);
  isDefault.store(false);
}

void open(LogHandle& other) {
  logSystem = other;
  isDefault.store(false);
}

bool isOpen() { return !isDefault.load(); }

LogHandle* share() { return &logSystem; }

void setLogHandler(LineHandler handler) {
  logSystem->setHandler(std::move(handler));
  isDefault.store(false);
}

void resetLogHandler() { logSystem->setHandler(defaultLogHandler); }

}  // namespace logging
