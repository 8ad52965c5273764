// Handing a due update to the updater program inside the application
// bundle, and starting the bundle again once it succeeded.
//
// The bundle is the platform's main bundle in the program
// (brenik::platform::getMainBundlePath, never "--nativeExecutable"); it is
// a parameter so that a stand-in bundle can take its place.

#ifndef BRENIK_APPLICATION_UPDATERHANDOVER_H_
#define BRENIK_APPLICATION_UPDATERHANDOVER_H_

#include <string>
#include <vector>

#include "RelaunchMarker.h"
#include "filesystem/path.h"
#include "utils/LauncherConfiguration.h"
#include "utils/Settings.h"

// What a hand-over marks its relaunched instance with: the updates one run
// of the updater makes of those `configuration` found due. Under Force that
// is every one of them; otherwise the bootstrap alone when it is due (a run
// that updated it ends there, and the relaunched bootstrap decides the rest
// anew), else the launcher component and the Java runtime that are due.
RelaunchMarker handOverMarker(LauncherConfiguration& configuration);

// True when a component `configuration` found due is listed in `marker` (the
// mark of the hand-over that relaunched this instance) with the version it
// is due for: that update ran and did not take, so handing it over again
// would repeat it for ever. Each such component gets one error statement
// naming it, the version wanted and the version installed. A component
// due for another version than the listed one (the manifest moved on)
// does not count.
bool repeatsHandOver(LauncherConfiguration& configuration, const RelaunchMarker& marker);

// Starts the updater program <bundle>/Contents/Verdane Updater.app/Contents/
// MacOS/nativeUpdater in the folder <bundle> with the arguments
//   "--nativePath" <bundle> "--nativeStartupPath" <bundle>/Contents
//   "--nativeExecutable" <settings.executablePath>
// and then argv[1] to argv[argc - 1], and waits for it without a time limit.
// Returns main's exit code: after a successful updater, relaunch's; after an
// updater that failed, ended by a signal or could not be started at all, 1
// with an error event and no relaunch.
int handOverToUpdater(int argc, char** argv, Settings& settings,
                      const brenik::filesystem::path& bundle, const RelaunchMarker& marker);

// Starts a new instance of the bundle with relaunchArguments(argc, argv),
// `marker` in its environment, and returns 0. When it cannot be started: an
// error event, the relaunch-failed message box, and 1.
int relaunch(int argc, char** argv, Settings& settings, const brenik::filesystem::path& bundle,
             const RelaunchMarker& marker);

// argv[1] to argv[argc - 1] without the elements Settings reads as the repair
// option: a repair is done by the updater it was given to, and a relaunched
// instance that repaired again would hand over for ever.
std::vector<std::string> relaunchArguments(int argc, char** argv);

#endif  // BRENIK_APPLICATION_UPDATERHANDOVER_H_
