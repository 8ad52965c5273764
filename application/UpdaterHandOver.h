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

// What a hand-over marks its relaunched instance with: `handedOver` (the
// mark this instance was relaunched with, empty for a start by the user)
// and the updates one run of the updater makes of those `configuration`
// found due that `handedOver` does not list. Under Force that is every one
// of them; otherwise the bootstrap alone when it is among them (a run that
// updated it ends there, and the relaunched bootstrap decides the rest
// anew), else the launcher component and the Java runtime among them. A
// listed component keeps the version it is listed with.
RelaunchMarker handOverMarker(LauncherConfiguration& configuration,
                              const RelaunchMarker& handedOver);

// True when `configuration` found updates due and `handedOver` (the mark of
// the hand-over that relaunched this instance) lists every one of them, at
// whatever version: each was handed over earlier in this chain of
// relaunches, and handing it over again could go on for ever (a backend
// that names a version the release does not record, or one that alternates
// between versions). Each then gets one error statement naming it, the
// version the updater ran for, the version due and the version installed.
// False, with nothing logged, when a due component is not listed: the
// hand-over is for that one, and the updater leaves the listed ones alone.
bool repeatsHandOver(LauncherConfiguration& configuration, const RelaunchMarker& handedOver);

// Starts the updater program <bundle>/Contents/Verdane Updater.app/Contents/
// MacOS/nativeUpdater in the folder <bundle> with the arguments
//   "--nativePath" <bundle> "--nativeStartupPath" <bundle>/Contents
//   "--nativeExecutable" <settings.executablePath>
// and then argv[1] to argv[argc - 1], and waits for it without a time limit.
// `handedOver`, the components it must not update again, goes into the
// updater's environment alone (this process's stays without the variable,
// so the core never sees it), never into its arguments: those come from
// the user's command line, and an argument there must not hold updates back.
// Returns main's exit code: after a successful updater, relaunch's with
// `marker`; after an updater that failed, ended by a signal or could not be
// started at all, 1 with an error event and no relaunch.
int handOverToUpdater(int argc, char** argv, Settings& settings,
                      const brenik::filesystem::path& bundle, const RelaunchMarker& handedOver,
                      const RelaunchMarker& marker);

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
