#include "tasks/UpdateFerrowComponent.h"

#include <memory>
#include <system_error>

#include "filesystem/file_status.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "tasks/FerrowUpdate.h"
#include "tasks/WindowReport.h"
#include "utils/SentryLogger.h"
#include "utils/VersionFile.h"

using brenik::filesystem::path;

namespace {

// Turns the outcome of replaceVersionFile into a bool, with one error line worded after the step
// that failed; a step other than Write or Close is reported as a failed opening.
bool writeVersionFile(const brenik::filesystem::base_filesystem& fs, const path& file,
                      const std::string& version) {
  const VersionFileOutcome outcome = replaceVersionFile(fs, file, version);
  const std::error_code& ec = outcome.error;
  if (outcome.ok()) return true;
  if (outcome.failed == VersionFileStep::Write) {
    BRENIK_BREADCRUMB(Error, Update) << "Error writing component version to: " << file
                            << ", Error message: " << ec.message();
  } else if (outcome.failed == VersionFileStep::Close) {
    BRENIK_BREADCRUMB(Error, Update) << "Error closing: " << file << ", Error message: " << ec.message();
  } else {
    // The file is written by replacing it: a place it cannot be replaced in
    // is one it cannot be opened in.
    BRENIK_BREADCRUMB(Error, Update) << "Error opening: " << file << ", Error message: " << ec.message();
  }
  return false;
}

// A folder without a version file is one whose update may be under way: the
// decision reads it as "unknown" and updates it again, and a start without
// the manifest does not run from it. So the file goes before the first
// change of the folder, and comes back only after the last; its removal is
// synced first, so that a crash of the system cannot bring the folder back
// changed and still naming its old version. A folder that records no
// version has nothing to remove or sync.
bool withdrawVersionFile(const brenik::filesystem::base_filesystem& fs, const path& folder) {
  std::error_code ec;
  const auto recorded = fs.symlink_status(versionFileIn(folder), ec).type;
  if (!ec && recorded == brenik::filesystem::file_type::not_found) return true;
  const VersionFileOutcome outcome = removeVersionFile(fs, folder);
  if (!outcome.ok()) {
    BRENIK_BREADCRUMB(Error, Update) << "Couldn't remove " << versionFileIn(folder)
                                     << " before updating its folder: " << outcome.error.message();
    return false;
  }
  if (!fs.sync_folder(folder, ec)) {
    BRENIK_BREADCRUMB(Error, Update) << "Couldn't flush the removal of " << versionFileIn(folder)
                                     << " to disk: " << ec.message();
    return false;
  }
  return true;
}

}  // namespace

bool UpdateFerrowComponent(brenik::net::NetQueue& queue, const UpdateEntry& entry,
                           const std::string& name, const path& target, const path& staging,
                           Window& window) {
  return UpdateFerrowComponent(queue, entry, name, target, staging, window,
                               std::make_shared<brenik::filesystem::posix_filesystem>());
}

bool UpdateFerrowComponent(brenik::net::NetQueue& queue, const UpdateEntry& entry,
                           const std::string& name, const path& target, const path& staging,
                           Window& window, std::shared_ptr<brenik::filesystem::base_filesystem> fs) {
  openUpdateWindow(window, "Updating " + name + "...");
  BRENIK_BREADCRUMB(Info, Update) << "Ferrow update in folder " << target << " from source "
                                  << entry.url << " to version " << entry.version
                                  << " will run now.";
  const auto beforeFirstChange = [&fs](const path& folder) {
    return withdrawVersionFile(*fs, folder);
  };
  if (!ferrowUpdate(queue, entry, target, staging, progressTo(window), statusTo(window), fs,
                    beforeFirstChange)) {
    return false;
  }
  const path versionFile = versionFileIn(target);
  BRENIK_BREADCRUMB(Info, Update) << "Ferrow update succeeded, writing version file to: " << versionFile
                         << " !";
  return writeVersionFile(*fs, versionFile, entry.version);
}
