// The platform-specific operations of File: opening its stream and starting
// its path as a program.

#include <string>
#include <system_error>
#include <vector>

#include "io/File.h"
#include "logging/Internal.h"
#include "platform/process.h"
#include "platform/program_start.h"

using brenik::filesystem::path;

bool File::openFile(std::ios_base::openmode mode) {
  if (isDirectory()) return false;
  stream_.open(path_.toUnixyPath(), mode);
  if (!stream_.is_open()) return false;
  stream_.clear();
  return true;
}

bool File::launchApplication(std::list<std::string> arguments,
                             const std::string& workingDirectory, bool wait) {
  // An empty folder text leaves the child in this process's current folder,
  // which the unixy text of the empty path (".") names.
  path folder;
  if (!workingDirectory.empty()) {
    logging::log(logging::Severity::Info, __FILE__, __LINE__)
        << "Launch directory " << workingDirectory;
    folder = path::fromUnixyPath(workingDirectory);
  }
  const std::string program = path_.toUnixyPath();
  logging::log(logging::Severity::Info, __FILE__, __LINE__) << "Launch file: " << program;

  const std::vector<std::string> argumentVector(arguments.begin(), arguments.end());
  std::error_code ec;
  if (wait) {
    const brenik::platform::ProgramResult result =
        brenik::platform::runProgram(path_, argumentVector, folder);
    if (result.ending == brenik::platform::ProgramResult::Ending::NotStarted) {
      ec = std::error_code(result.code, std::generic_category());
    }
  } else {
    brenik::platform::startProgram(path_, argumentVector, folder, ec);
  }
  if (!ec) return true;
  logging::log(logging::Severity::Error, __FILE__, __LINE__)
      << "Could not launch " << program;
  logging::log(logging::Severity::Error, __FILE__, __LINE__) << "Reason: " << ec.message();
  return false;
}
