// A stand-in program for tests of code that starts other programs: a small
// shell script that records how each of its runs was started (working
// folder, whether it leads a session of its own, its arguments, its
// environment) and exits with a status the test chooses.

#ifndef BRENIK_TESTS_SUPPORT_PROCESS_RECORDING_PROGRAM_H_
#define BRENIK_TESTS_SUPPORT_PROCESS_RECORDING_PROGRAM_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "filesystem/path.h"

namespace brenik {
namespace test {

class recording_program {
 public:
  // What one run saw.
  struct run {
    std::string folder;                  // its working folder, links resolved
    bool session_leader = false;         // it leads a session of its own
    std::vector<std::string> arguments;    // after its own name
    std::vector<std::string> environment;  // "NAME=value", as it was started

    // The value of the variable `name`; nothing when it was not set.
    std::optional<std::string> variable(const std::string& name) const;
  };

  // Writes the executable script at `where` (missing folders are made); its
  // runs exit with `exit_status`. The records go beside it, into files named
  // after the script. Throws std::runtime_error when it cannot be written.
  recording_program(const filesystem::path& where, int exit_status);

  const filesystem::path& location() const { return where_; }

  // The runs recorded so far, in no particular order. A run shows up only
  // once it has finished recording.
  std::vector<run> runs() const;

  // Waits until at least `count` runs were recorded, for a program started
  // without being waited for; false when `timeout` passes first.
  bool wait_for_runs(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  filesystem::path where_;
  std::string record_prefix_;  // each run writes <prefix><its pid>
};

}  // namespace test
}  // namespace brenik

#endif  // BRENIK_TESTS_SUPPORT_PROCESS_RECORDING_PROGRAM_H_
