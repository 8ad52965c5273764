// The places beside the application bundle where an update of the bootstrap
// does its work: a hidden copy of the bundle, brought to the release and
// then exchanged with the bundle in one step, and the lock file that the
// update holds from before the copy is made until the old bundle is gone.
// Both lie in the bundle's parent folder, under names without the ".app"
// suffix, so that no second application shows up there.

#ifndef BRENIK_APPLICATION_TASKS_BUNDLEUPDATESITE_H_
#define BRENIK_APPLICATION_TASKS_BUNDLEUPDATESITE_H_

#include <optional>
#include <string>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"
#include "platform/file_lock.h"
#include "tasks/LockWait.h"
#include "utils/Settings.h"

struct BundleUpdateSite {
  brenik::filesystem::path bundle;    // the bundle folder, links resolved
  // <parent>/.<bundle name>.update and <parent>/.<bundle name>.lock, the
  // bundle's name cut where they would pass a name's length limit
  // (filesystem/temporary_file.h).
  brenik::filesystem::path copy;
  brenik::filesystem::path lockFile;

  // The site of the bundle that holds `settings.executablePath` in its
  // Contents/MacOS folder, when the parent of `settings.appDir` is that
  // bundle, the two compared with links resolved. Nothing for any other
  // folder (the root, an empty path, another bundle, a folder inside it),
  // since an update deletes whatever its release does not hold.
  static std::optional<BundleUpdateSite> of(const Settings& settings);
  // The same, resolving the links through `fs`.
  static std::optional<BundleUpdateSite> of(const Settings& settings,
                                            const brenik::filesystem::base_filesystem& fs);
};

// Removes the copy that an interrupted update left beside the bundle of
// `settings` (one not finished yet, or the old bundle after the exchange),
// holding the site's lock while it does. With Wait::Never nothing is removed
// while another run holds the lock; the lock is released before this
// returns either way. Nothing is done, and no lock file is made, when no
// copy is there or when `settings` name no bundle site.
void removeBundleUpdateLeftovers(const Settings& settings,
                                 brenik::platform::FileLock::Wait wait);
// The same, looking at and removing the copy through `fs`.
void removeBundleUpdateLeftovers(const Settings& settings, brenik::platform::FileLock::Wait wait,
                                 const brenik::filesystem::base_filesystem& fs);
// The same, taking the lock through `lockWait` (the window titled `title`
// while it waits): false when it gave up waiting. A lock file that cannot
// carry a lock is passed over and the copy removed all the same.
bool removeBundleUpdateLeftovers(const Settings& settings, LockWait& lockWait,
                                 const std::string& title,
                                 const brenik::filesystem::base_filesystem& fs);

#endif  // BRENIK_APPLICATION_TASKS_BUNDLEUPDATESITE_H_
