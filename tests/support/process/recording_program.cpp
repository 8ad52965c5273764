/*
 * Writes a shell script that leaves one record file per run, and turns those files back into `run`
 * values. The constructor fixes the record prefix and bakes it into the script, so script and
 * reader agree on where records lie. The files on disk are the only state they share: runs() reads
 * the folder afresh on each call, and wait_for_runs() polls it.
 */
#include "support/process/recording_program.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace brenik {
namespace test {
namespace {

// Each run writes its record to a temporary file and renames it into place,
// so a reader never sees half a record. Fields end with a NUL byte: "run",
// the working folder, "yes" or "no" for leading a session (the sixth field
// of /proc/<pid>/stat is the session id), the argument count, the arguments,
// then the environment the run was started with (/proc/<pid>/environ, whose
// entries end with a NUL byte too).
std::string scriptText(const std::string& prefix, int exit_status) {
  // In sh, $$ stays the process id of the script's own shell even inside $(...), so the session
  // test and the record name both refer to the process that was started.
  std::ostringstream text;
  text << "#!/bin/sh\n"
       << "record='" << prefix << "'$$\n"
       << "leader=no\n"
       << "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && leader=yes\n"
       << "{\n"
       << "  printf 'run\\0%s\\0%s\\0%s\\0' \"$(pwd -P)\" \"$leader\" \"$#\"\n"
       << "  for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done\n"
       << "  cat /proc/$$/environ\n"
       << "} > \"$record.partial\"\n"
       << "mv \"$record.partial\" \"$record\"\n"
       << "exit " << exit_status << "\n";
  return text.str();
}

// Only text closed by a NUL byte becomes a field, and anything after the last one is dropped.
// Empty fields are kept, so "a\0\0b\0" gives "a", "" and "b" and an empty argument still counts.
std::vector<std::string> fieldsOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (auto end = content.find('\0'); end != std::string::npos; end = content.find('\0', start)) {
    fields.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

}  // namespace

std::optional<std::string> recording_program::run::variable(const std::string& name) const {
  // The "=" keeps a search for HOME from matching HOMEPAGE=x. A variable set to nothing yields "",
  // which differs from nullopt.
  const std::string prefix = name + "=";
  for (const std::string& entry : environment) {
    if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
  }
  return std::nullopt;
}

recording_program::recording_program(const filesystem::path& where, int exit_status)
    : where_(where), record_prefix_(where.toUnixyPath() + ".record.") {
  const std::filesystem::path file(where.toUnixyPath());
  std::error_code ec;
  // A failure here is not checked on its own: without the folder the file cannot be opened, and
  // the test of `out` below reports it.
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << scriptText(record_prefix_, exit_status);
  // Closing flushes the text, so a write error shows in the stream state tested next. It also has
  // to come before any run, as Linux refuses to execute a file that is open for writing.
  out.close();
  if (!out || ::chmod(file.c_str(), 0755) != 0) {
    throw std::runtime_error("cannot write the recording program " + file.string());
  }
}

std::vector<recording_program::run> recording_program::runs() const {
  std::vector<run> found;
  const std::filesystem::path folder = std::filesystem::path(record_prefix_).parent_path();
  const std::string name_prefix = std::filesystem::path(record_prefix_).filename().string();
  std::error_code ec;
  // With `ec` given, a folder that cannot be opened yields an empty loop, hence no runs, instead
  // of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // A record still being written carries the same prefix, so its ending has to tell it apart.
    const bool partial = name.size() >= 8 && name.compare(name.size() - 8, 8, ".partial") == 0;
    if (name.compare(0, name_prefix.size(), name_prefix) != 0 || partial) continue;
    const std::vector<std::string> fields = fieldsOf(entry.path().string());
    // Even a run without arguments has four fields: the mark, the folder, the leader flag and the
    // count.
    if (fields.size() < 4 || fields[0] != "run") {
      throw std::runtime_error("malformed record " + entry.path().string());
    }
    run recorded;
    recorded.folder = fields[1];
    recorded.session_leader = fields[2] == "yes";
    const std::size_t count = std::stoul(fields[3]);
    // Checked before the iterators below are formed, which would otherwise pass the end. With a
    // count of 2, fields 4 and 5 are the arguments and the environment starts at field 6.
    if (fields.size() < 4 + count) {
      throw std::runtime_error("record with a wrong argument count " + entry.path().string());
    }
    recorded.arguments.assign(fields.begin() + 4, fields.begin() + 4 + count);
    recorded.environment.assign(fields.begin() + 4 + count, fields.end());
    found.push_back(recorded);
  }
  return found;
}

bool recording_program::wait_for_runs(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The records are looked at before the clock, so a zero timeout still gets one look. A malformed
  // record throws out of the wait.
  while (runs().size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace test
}  // namespace brenik
