#include "tasks/UpdateFerrowComponent.h"

#include <system_error>

#include "filesystem/file_handle.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "tasks/FerrowUpdate.h"
#include "tasks/WindowReport.h"
#include "utils/SentryLogger.h"

using brenik::filesystem::path;

#define UPDATE_STATEMENT(SEVERITY)                                                   \
  sentry::logBreadCrumb(sentry::details::Severity::SEVERITY, __FILE__, __LINE__,     \
                        sentry::details::Category::Update, "default")                \
      << logging::log(logging::Severity::SEVERITY, __FILE__, __LINE__)

namespace {

constexpr const char* kVersionFileName = ".version";

bool writeVersionFile(const path& file, const std::string& version) {
  const brenik::filesystem::posix_filesystem fs;
  std::error_code ec;
  brenik::filesystem::file_handle handle = fs.open_file(file, "wb", ec);
  if (handle.stream == nullptr) {
    UPDATE_STATEMENT(Error) << "Error opening: " << file << ", Error message: " << ec.message();
    return false;
  }
  if (!fs.write_file(handle, version.data(), version.size(), ec)) {
    UPDATE_STATEMENT(Error) << "Error writing component version to: " << file
                            << ", Error message: " << ec.message();
    std::error_code ignored;
    fs.close_file(handle, ignored);
    return false;
  }
  if (!fs.close_file(handle, ec)) {
    UPDATE_STATEMENT(Error) << "Error closing: " << file << ", Error message: " << ec.message();
    return false;
  }
  return true;
}

}  // namespace

bool UpdateFerrowComponent(brenik::net::NetQueue& queue, const UpdateEntry& entry,
                           const std::string& name, const path& target, const path& staging,
                           Window& window) {
  openUpdateWindow(window, "Updating " + name + "...");
  UPDATE_STATEMENT(Info) << "Ferrow update in folder " << target << " from source " << entry.url
                         << " to version " << entry.version << " will run now.";
  if (!ferrowUpdate(queue, entry, target, staging, progressTo(window), statusTo(window))) {
    return false;
  }
  const path versionFile = target / kVersionFileName;
  UPDATE_STATEMENT(Info) << "Ferrow update succeeded, writing version file to: " << versionFile
                         << " !";
  return writeVersionFile(versionFile, entry.version);
}
