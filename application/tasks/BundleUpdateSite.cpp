#include "tasks/BundleUpdateSite.h"

#include <string>
#include <system_error>
#include <vector>

#include "filesystem/posix_filesystem.h"
#include "filesystem/temporary_file.h"
#include "logging/Internal.h"

using brenik::filesystem::path;
using brenik::platform::FileLock;

namespace {

// The bundle folder of an executable at <bundle>/Contents/MacOS/<name>,
// with every link resolved; nothing when the executable cannot be resolved
// or lies elsewhere.
std::optional<path> bundleOfExecutable(const brenik::filesystem::base_filesystem& fs,
                                       const path& executable) {
  std::error_code ec;
  const path resolved = fs.canonical(executable, ec);
  if (ec) return std::nullopt;
  const std::vector<std::string>& parts = resolved.components;
  // The size test comes first because it keeps the indexing in range.
  // /Applications/A.app/Contents/MacOS/run has five parts, and dropping the last three leaves
  // /Applications/A.app.
  if (parts.size() < 4 || parts[parts.size() - 2] != "MacOS" ||
      parts[parts.size() - 3] != "Contents") {
    return std::nullopt;
  }
  return path(parts.begin(), parts.end() - 3, resolved.root);
}

}  // namespace

std::optional<BundleUpdateSite> BundleUpdateSite::of(const Settings& settings) {
  return of(settings, brenik::filesystem::posix_filesystem());
}

std::optional<BundleUpdateSite> BundleUpdateSite::of(
    const Settings& settings, const brenik::filesystem::base_filesystem& fs) {
  const path target = settings.appDir.parent_path();
  if (target.components.empty()) return std::nullopt;  // the empty path or a root
  const std::optional<path> bundle = bundleOfExecutable(fs, settings.executablePath);
  if (!bundle) return std::nullopt;
  std::error_code ec;
  const path resolved = fs.canonical(target, ec);
  if (ec || resolved != *bundle) return std::nullopt;
  const path parent = resolved.parent_path();
  const std::string& name = resolved.components.back();
  // Within a name's length limit whatever the bundle's name, and the same at
  // every start, which must find a copy that a killed run left.
  path copy = parent;
  copy.components.push_back(brenik::filesystem::name_within_limit(".", name, ".update"));
  path lockFile = parent;
  lockFile.components.push_back(brenik::filesystem::name_within_limit(".", name, ".lock"));
  return BundleUpdateSite{resolved, copy, lockFile};
}

namespace {

std::optional<BundleUpdateSite> leftoverSite(const Settings& settings,
                                             const brenik::filesystem::base_filesystem& fs) {
  const std::optional<BundleUpdateSite> site = BundleUpdateSite::of(settings, fs);
  if (!site) return std::nullopt;
  std::error_code ec;
  // A start with nothing left over costs one status query.
  if (fs.symlink_status(site->copy, ec).type == brenik::filesystem::file_type::not_found) {
    return std::nullopt;
  }
  return site;
}

void removeLeftover(const BundleUpdateSite& site, const brenik::filesystem::base_filesystem& fs) {
  std::error_code ec;
  if (fs.recursive_remove(site.copy, ec)) {
    logging::log(logging::Severity::Info, __FILE__, __LINE__)
        << "Removed what an interrupted update of the bootstrap left: " << site.copy;
  } else {
    logging::log(logging::Severity::Warning, __FILE__, __LINE__)
        << "Could not remove what an interrupted update of the bootstrap left at " << site.copy
        << ": " << ec.message();
  }
}

}  // namespace

void removeBundleUpdateLeftovers(const Settings& settings, FileLock::Wait wait) {
  removeBundleUpdateLeftovers(settings, wait, brenik::filesystem::posix_filesystem());
}

void removeBundleUpdateLeftovers(const Settings& settings, FileLock::Wait wait,
                                 const brenik::filesystem::base_filesystem& fs) {
  const std::optional<BundleUpdateSite> site = leftoverSite(settings, fs);
  if (!site) return;
  std::error_code ec;
  const FileLock lock = FileLock::acquire(site->lockFile, wait, ec);
  if (!lock.held()) return;  // an update is under way, or the folder cannot be written
  removeLeftover(*site, fs);
}

bool removeBundleUpdateLeftovers(const Settings& settings, LockWait& lockWait,
                                 const std::string& title,
                                 const brenik::filesystem::base_filesystem& fs) {
  const std::optional<BundleUpdateSite> site = leftoverSite(settings, fs);
  if (!site) return true;
  std::error_code ec;
  FileLock lock;
  switch (lockWait.take(site->lockFile, title, lock, ec)) {
    case LockWait::Result::GaveUp:
      return false;
    case LockWait::Result::Failed:  // the folder cannot be written
      return true;
    case LockWait::Result::Held:
    case LockWait::Result::WithoutLock:
      break;
  }
  removeLeftover(*site, fs);
  return true;
}
