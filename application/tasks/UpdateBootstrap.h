// Updating the bootstrap's own installation in-process.

#ifndef BRENIK_APPLICATION_TASKS_UPDATEBOOTSTRAP_H_
#define BRENIK_APPLICATION_TASKS_UPDATEBOOTSTRAP_H_

#include "Window.h"
#include "net/NetQueue.h"
#include "utils/Settings.h"
#include "utils/UpdateEntry.h"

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
// True when the update succeeded. No ".version" file is written: the
// bootstrap's version is the one compiled into it.
bool UpdateBootstrap(brenik::net::NetQueue& queue, const UpdateEntry& entry, Window& window,
                     Settings& settings);

#endif  // BRENIK_APPLICATION_TASKS_UPDATEBOOTSTRAP_H_
