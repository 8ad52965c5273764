// The process log.
//
// Every statement builds one line in a LogStream:
//
//   logging::log(logging::Severity::Info, __FILE__, __LINE__) << "text " << n;
//
// When the stream is destroyed at the end of the statement, the finished
// line goes to the one log system, which hands it to its current handler
// under a mutex. A line reads
//
//   [Info: 2021-03-04 05:06:07.123456: widget(88)] text 3
//
// with the time in UTC and the file name alone, without its folders. Debug
// lines are never emitted. Until a log file (or another handler) is set, the
// lines are kept in memory with the time of their statement; opening the file
// writes them first, in order, and every later line is appended with a
// newline and flushed at once.

#ifndef BRENIK_LOGGING_INTERNAL_H_
#define BRENIK_LOGGING_INTERNAL_H_

#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"
#include "logging/Severity.h"

namespace logging {

// Receives each finished line, without a line end.
using LineHandler = std::function<void(std::string_view)>;

// One line in the making. Message parts are written into it with <<; the
// line is emitted when the stream is destroyed. A stream whose failbit or
// badbit is set when it is destroyed emits nothing.
class LogStream : public std::ostringstream {
 public:
  // A disabled stream: badbit set, so everything written is dropped and
  // nothing is emitted.
  LogStream();

  // Writes the line head "[" severity ": " UTC time ": " file name "(" line
  // ")] ". `file` is read as a Unix-style path; its last component is the
  // file name (its root text when it has none).
  LogStream(Severity severity, std::string_view file, unsigned int line);

  // Takes over the other stream's text, state and hidden flag; the line head
  // is not known to the new stream, so a hidden moved stream seals its whole
  // text. The other stream is left disabled.
  LogStream(LogStream&& other);

  // Exchanges text, stream state, line head and hidden flag with `other`, so
  // that a stream moved from keeps what this one held: a statement adopting
  // a fresh stream into a disabled member leaves the original disabled.
  LogStream& operator=(LogStream&& other);

  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  // Emits the line to the process log (see the file comment).
  ~LogStream() override;

  // Seals the message part (everything after the line head) when the line is
  // emitted; the head stays readable. Returns the stream, so it can stand at
  // the start of a statement.
  LogStream& hide();

  // For a hidden stream that is not disabled: seals the message part now
  // and stops being hidden, so that str() is the line exactly as it will be
  // emitted. Otherwise does nothing. Anything written afterwards is not
  // sealed. Returns the stream.
  LogStream& seal();

 private:
  std::string prefix_;
  bool hidden_ = false;
};

// Starts a line: a disabled stream for Debug, otherwise
// LogStream(severity, file, line).
LogStream log(Severity severity, std::string_view file, unsigned int line);

// The name that a line head shows for the source file `file`: the last
// component of its Unix-style path, or the path's root text when it has no
// components ("" for an empty text).
std::string sourceFileName(std::string_view file);

class LogHandle;

// The sink of finished lines. Held only through a LogHandle.
class LogSystem {
 public:
  // Hands `line` to the current handler under the mutex. Does nothing once
  // the process-wide handle has been destroyed at exit. While no handler is
  // set, the line is kept in memory.
  void output(std::string_view line);

  // Installs `handler` under the mutex, destroys the previous one (which may
  // close a log file), then passes every kept line to the new handler,
  // oldest first, and forgets them. An empty handler keeps further lines in
  // memory until a handler is set.
  void setHandler(LineHandler handler);

  LogSystem(const LogSystem&) = delete;
  LogSystem& operator=(const LogSystem&) = delete;

 private:
  friend class LogHandle;
  LogSystem() = default;

  std::mutex mutex_;
  LineHandler handler_;
};

// A shared handle on a log system; copies share it. The process-wide handle
// is handed to plug-ins that run in this process (share()).
class LogHandle {
 public:
  // Makes a new system whose handler keeps lines in memory.
  LogHandle();
  LogHandle(const LogHandle&) = default;
  LogHandle& operator=(const LogHandle&) = default;
  // Destroying the process-wide handle (at exit) ends logging: later lines
  // are dropped. Other handles only release their share.
  ~LogHandle();

  LogSystem* operator->() const { return system_.get(); }
  explicit operator bool() const { return system_ != nullptr; }

 private:
  std::shared_ptr<LogSystem> system_;
};

// Opens the log file `file` and makes it the destination of every line.
// Creates the missing parent folders first (a failure there is ignored).
// Without `append` the file is truncated, with it the lines are added at the
// end. Lines kept so far are written first, oldest first.
//
// When the file cannot be opened, one line on standard error says why,
// nothing else changes: isOpen() keeps its value and the kept lines stay kept
// for a later open.
void open(brenik::filesystem::base_filesystem& fs,
          const brenik::filesystem::path& file, bool append);

// Makes this process write into the log system of `other` (a component that
// adopts its host's log instead of opening its own file).
void open(LogHandle& other);

// True once a log file or a handler has been set.
bool isOpen();

// The process-wide handle, for handing to a plug-in. Callers hand it out
// only while isOpen() is true; it stays owned by the log.
LogHandle* share();

// Replaces the current handler by `handler` (kept lines go to it first).
// Not called by either program, which write to a log file; kept for a
// caller that takes the lines itself, as tests do.
void setLogHandler(LineHandler handler);

// Switches back to the writer of the last opened log file. isOpen() keeps
// its value. Before any file was opened, lines are kept in memory again.
// Not called by either program; kept as the way back from setLogHandler.
void resetLogHandler();

}  // namespace logging

#endif  // BRENIK_LOGGING_INTERNAL_H_
