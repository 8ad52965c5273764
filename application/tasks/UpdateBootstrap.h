// Updating the bootstrap's own installation in-process.

#ifndef BRENIK_APPLICATION_TASKS_UPDATEBOOTSTRAP_H_
#define BRENIK_APPLICATION_TASKS_UPDATEBOOTSTRAP_H_

#include <functional>
#include <memory>
#include <system_error>

#include "Window.h"
#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"
#include "net/NetQueue.h"
#include "tasks/LockWait.h"
#include "utils/Settings.h"
#include "utils/UpdateEntry.h"

// The folder below the temporary folder (`settings.tmpDir`) where the
// updates of one run stage their downloads.
inline constexpr char kStagingFolderName[] = "FerrowStaging";

// Brings the bundle folder, the parent of `settings.appDir`, to the release
// of `entry`, staging downloads in `settings.tmpDir` joined with
// "FerrowStaging", and blocks until done. The window is opened with the
// title "Updating launcher bootstrap..." and then shows the run's progress.
//
// An update deletes whatever the release does not hold, so the folder must
// be the bundle that holds the bootstrap's executable (`executablePath`,
// which lies in its Contents/MacOS folder), the two compared with links
// resolved. Any other folder (the root, an empty or unrelated one) is
// refused with an Error line, before anything is fetched.
//
// The bundle path holds one whole bundle at every instant, whenever the
// process is stopped: under the lock of its BundleUpdateSite, a copy of the
// bundle is made beside it, brought to the release and synced to the disk
// (sync_filesystem), then the two are exchanged in one step, the parent
// folder is synced, the process enters the new bundle's application folder
// and the old bundle is removed. A failure before the exchange (a failed
// sync included) leaves the bundle untouched and removes the copy. A parent
// folder that cannot be synced after the exchange is an Error line and
// false, with the rest done all the same. Where the bundle's
// parent folder cannot be written, or the system cannot exchange folders,
// the bundle is updated in place after a Warning line, as nothing else can.
// The site's lock is taken through a LockWait of its own (10 minutes at
// most, the window titled as above while it waits); a lock file that
// cannot carry a lock is passed over, and the copy and the exchange go on.
//
// True when the update succeeded. No ".version" file is written: the
// bootstrap's version is the one compiled into it.
bool UpdateBootstrap(brenik::net::NetQueue& queue, const UpdateEntry& entry, Window& window,
                     Settings& settings);

// Swaps two folders in one step (brenik::platform::exchangeFolders).
using FolderExchange = std::function<bool(const brenik::filesystem::path&,
                                          const brenik::filesystem::path&, std::error_code&)>;

// The same with every file-system call going through `fs`, the exchange
// through `exchange`, and the site's lock taken through `lockWait`, whose
// limit the run's earlier waits may have spent in part.
bool UpdateBootstrap(brenik::net::NetQueue& queue, const UpdateEntry& entry, Window& window,
                     Settings& settings, std::shared_ptr<brenik::filesystem::base_filesystem> fs,
                     const FolderExchange& exchange, LockWait& lockWait);

#endif  // BRENIK_APPLICATION_TASKS_UPDATEBOOTSTRAP_H_
