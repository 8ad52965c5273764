#include "tasks/UpdateBootstrap.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "platform/file_lock.h"
#include "platform/folder_exchange.h"
#include "tasks/BundleUpdateSite.h"
#include "tasks/FerrowUpdate.h"
#include "tasks/WindowReport.h"

using brenik::filesystem::base_filesystem;
using brenik::filesystem::path;
using brenik::platform::FileLock;

namespace {

constexpr const char* kTitle = "Updating launcher bootstrap...";

// What a run of the update needs beyond the site.
struct Run {
  brenik::net::NetQueue& queue;
  const UpdateEntry& entry;
  Window& window;
  const Settings& settings;
  std::shared_ptr<base_filesystem> fs;
  LockWait& lockWait;

  // Both routes end here and differ only in the folder given, so an in-place update after a
  // refused exchange stages in the same folder as the update of the copy did.
  bool updateFolder(const path& folder) const {
    return ferrowUpdate(queue, entry, folder, settings.tmpDir / kStagingFolderName,
                        progressTo(window), statusTo(window), fs);
  }

  bool updateInPlace(const BundleUpdateSite& site) const { return updateFolder(site.bundle); }

  // Removes the copy, if it is there; false with a line when it stays.
  bool discardCopy(const BundleUpdateSite& site, logging::Severity severity) const {
    // A local error code keeps the caller's own error intact when cleaning up also fails.
    std::error_code ec;
    if (fs->recursive_remove(site.copy, ec)) return true;
    logging::log(severity, __FILE__, __LINE__)
        << "Could not remove " << site.copy << ": " << ec.message();
    return false;
  }
};

bool refusesExchanges(const std::error_code& ec) {
  return ec == std::errc::invalid_argument || ec == std::errc::function_not_supported ||
         ec == std::errc::not_supported || ec == std::errc::operation_not_supported;
}

// Brings a copy to the release and exchanges it with the bundle, under the
// site's lock.
bool updateThroughCopy(const Run& run, const BundleUpdateSite& site,
                       const FolderExchange& exchange) {
  std::error_code ec;
  FileLock lock;
  const LockWait::Result locked = run.lockWait.take(site.lockFile, kTitle, lock, ec);
  if (locked == LockWait::Result::GaveUp) return false;
  if (locked == LockWait::Result::Failed) {
    if (ec == std::errc::permission_denied || ec == std::errc::read_only_file_system) {
      logging::log(logging::Severity::Warning, __FILE__, __LINE__)
          << "Could not lock " << site.lockFile << " (" << ec.message()
          << "), so the bootstrap is updated in place.";
      return run.updateInPlace(site);
    }
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "Could not lock " << site.lockFile << ": " << ec.message();
    return false;
  }
  // What an interrupted run left there is no bundle to be trusted.
  if (!run.discardCopy(site, logging::Severity::Error)) return false;
  if (!run.fs->recursive_copy(site.bundle, site.copy, ec)) {
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "Could not copy the bundle " << site.bundle << " to " << site.copy << ": "
        << ec.message();
    run.discardCopy(site, logging::Severity::Warning);
    return false;
  }
  if (!run.updateFolder(site.copy)) {
    run.discardCopy(site, logging::Severity::Warning);
    return false;
  }
  // Exchanged before its files reach the disk, the copy could come back
  // after a crash of the system as a bundle of empty programs. The update
  // synced what it changed, but not what the copy holds unchanged (nothing
  // at all when it changed nothing); this sync finds little left to write.
  if (!run.fs->sync_filesystem(site.copy, ec)) {
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "Could not flush the copy " << site.copy << " to disk: " << ec.message();
    run.discardCopy(site, logging::Severity::Warning);
    return false;
  }
  if (!exchange(site.copy, site.bundle, ec)) {
    run.discardCopy(site, logging::Severity::Warning);
    if (refusesExchanges(ec)) {
      logging::log(logging::Severity::Warning, __FILE__, __LINE__)
          << "The system cannot exchange " << site.copy << " with " << site.bundle << " ("
          << ec.message() << "), so the bootstrap is updated in place.";
      return run.updateInPlace(site);
    }
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "Could not exchange " << site.copy << " with " << site.bundle << ": " << ec.message();
    return false;
  }
  // Until the parent folder is synced, a crash of the system can undo the
  // exchange. Either bundle is whole, so a failure only fails the run.
  const bool synced = run.fs->sync_folder(site.bundle.parent_path(), ec);
  if (!synced) {
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "Could not flush the exchange of " << site.copy << " with " << site.bundle
        << " to disk: " << ec.message();
  }
  // The current folder, the application folder, now lies in the old bundle.
  const path applicationFolder = site.bundle / run.settings.appDir.components.back();
  if (!run.fs->chdir(applicationFolder, ec)) {
    logging::log(logging::Severity::Warning, __FILE__, __LINE__)
        << "Could not enter the updated application folder " << applicationFolder << ": "
        << ec.message();
  }
  // The old bundle now lies at the copy's path; a later start removes what
  // stays of it.
  run.discardCopy(site, logging::Severity::Warning);
  return synced;
}

}  // namespace

bool UpdateBootstrap(brenik::net::NetQueue& queue, const UpdateEntry& entry, Window& window,
                     Settings& settings) {
  LockWait lockWait(window);
  return UpdateBootstrap(queue, entry, window, settings,
                         std::make_shared<brenik::filesystem::posix_filesystem>(),
                         brenik::platform::exchangeFolders, lockWait);
}

bool UpdateBootstrap(brenik::net::NetQueue& queue, const UpdateEntry& entry, Window& window,
                     Settings& settings, std::shared_ptr<base_filesystem> fs,
                     const FolderExchange& exchange, LockWait& lockWait) {
  openUpdateWindow(window, kTitle);
  const std::optional<BundleUpdateSite> site = BundleUpdateSite::of(settings, *fs);
  if (!site) {
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "Refusing to update the bootstrap in " << settings.appDir.parent_path()
        << ": it is not the bundle folder of the executable " << settings.executablePath;
    return false;
  }
  const Run run{queue, entry, window, settings, std::move(fs), lockWait};
  std::error_code ec;
  const path parent = site->bundle.parent_path();
  if (!run.fs->is_writable(parent, ec)) {
    logging::log(logging::Severity::Warning, __FILE__, __LINE__)
        << "The folder " << parent << " cannot be written, so the bootstrap is updated in place.";
    return run.updateInPlace(*site);
  }
  return updateThroughCopy(run, *site, exchange);
}
