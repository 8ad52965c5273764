// The in-process start sequence: settings, the two folder checks, the update
// decision and the due updates with a progress window, and on Windows the
// start of the launcher.

#ifndef BRENIK_APPLICATION_MAIN_H_
#define BRENIK_APPLICATION_MAIN_H_

#include <memory>
#include <string>
#include <vector>

#include "RelaunchMarker.h"
#include "Window.h"
#include "filesystem/base_filesystem.h"
#include "net/NetQueue.h"

// Builds the settings from `args` (which they append to), checks the start
// folder and the application folder, decides with the build configuration's
// product manifest and runs the due updates on `queue`, showing them on
// `window` (nothing is shown when it is null). A due bootstrap update is the
// only update of the run; otherwise the launcher component and then the
// Java runtime are updated as due. On Windows the launcher is started
// afterwards (the core, or the Java launcher where the platform uses it),
// and "--clean" (uninstall) and "--repair" are handled first. macOS and
// Linux start nothing.
//
// Returns 0 when the work is done (nothing due, updates done, the launcher
// ran, the uninstall or repair handled) and 1 after a failure that was
// shown to the user in a message box.
int commonMain(brenik::net::NetQueue& queue, Window* window, std::vector<std::string>& args);

// The same with the product manifest of the release channel at
// `productManifestUrl` (other channels are derived from it).
int commonMain(brenik::net::NetQueue& queue, Window* window, std::vector<std::string>& args,
               const std::string& productManifestUrl);

// The same with every file operation of the run going through `fs`.
int commonMain(brenik::net::NetQueue& queue, Window* window, std::vector<std::string>& args,
               const std::string& productManifestUrl,
               const std::shared_ptr<brenik::filesystem::base_filesystem>& fs);

// The same, leaving alone on macOS and Linux the components `handedOver`
// lists (those the bootstrap handed over earlier in its chain of
// relaunches): they are not updated, whatever the decision finds, so an
// update that does not take neither repeats nor, as a bootstrap update,
// ends the run before the other components.
int commonMain(brenik::net::NetQueue& queue, Window* window, std::vector<std::string>& args,
               const std::string& productManifestUrl,
               const std::shared_ptr<brenik::filesystem::base_filesystem>& fs,
               const RelaunchMarker& handedOver);

#endif  // BRENIK_APPLICATION_MAIN_H_
