#include "tasks/UpdateFerrowComponent.h"

#include <system_error>

#include "filesystem/file_handle.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "tasks/FerrowUpdate.h"
#include "tasks/WindowReport.h"
#include "utils/SentryLogger.h"

using brenik::filesystem::path;

namespace {

constexpr const char* kVersionFileName = ".version";

bool writeVersionFile(const path& file, const std::string& version) {
  const brenik::filesystem::posix_filesystem fs;
  std::error_code ec;
  brenik::filesystem::file_handle handle = fs.open_file(file, "wb", ec);
  if (handle.stream == nullptr) {
    BRENIK_BREADCRUMB(Error, Update)
        << "Error opening: " << file << ", Error message: " << ec.message();
    return false;
  }
  if (!fs.write_file(handle, version.data(), version.size(), ec)) {
    BRENIK_BREADCRUMB(Error, Update)
        << "Error writing component version to: " << file << ", Error message: " << ec.message();
    std::error_code ignored;
    fs.close_file(handle, ignored);
    return false;
  }
  if (!fs.close_file(handle, ec)) {
    BRENIK_BREADCRUMB(Error, Update)
        << "Error closing: " << file << ", Error message: " << ec.message();
    return false;
  }
  return true;
}

}  // namespace

bool UpdateFerrowComponent(brenik::net::NetQueue& queue, const UpdateEntry& entry,
                           const std::string& name, const path& target, const path& staging,
                           Window& window) {
  openUpdateWindow(window, "Updating " + name + "...");
  BRENIK_BREADCRUMB(Info, Update) << "Ferrow update in folder " << target << " from source "
                                  << entry.url << " to version " << entry.version
                                  << " will run now.";
  if (!ferrowUpdate(queue, entry, target, staging, progressTo(window), statusTo(window))) {
    return false;
  }
  const path versionFile = target / kVersionFileName;
  BRENIK_BREADCRUMB(Info, Update) << "Ferrow update succeeded, writing version file to: "
                                  << versionFile << " !";
  return writeVersionFile(versionFile, entry.version);
}
