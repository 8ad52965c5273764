// What the rest of the system asks of the operating system.
//
// The program is the macOS one: the platform flags below are its constants,
// whatever system the functions run on. Each function but getMainBundlePath
// keeps no state between calls and asks the system anew; none reports an error (the folder queries
// fall back to "." or to an empty path, hasNetworkAccess answers false when
// it cannot read the interface list). All may be called from any thread,
// except the message boxes, which belong to the main thread.

#ifndef BRENIK_PLATFORM_PLATFORM_H_
#define BRENIK_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "filesystem/path.h"

namespace brenik {
namespace platform {

// Folders.

// The per-user application-data folder, or the path of "." when the system
// names none.
// Not called by either program, which ask for a folder below it.
filesystem::path getAppDataRootPath();

// getAppDataRootPath() joined with `name` read as unixy text (so "a/b" adds
// two components); the path of "." alone when the system names no folder.
filesystem::path getAppDataFolder(const std::string& name);

// The user's home folder: $HOME when it is an absolute path, else the
// password database's folder of the effective user; the empty path when
// neither names one.
filesystem::path getHomeFolder();

// The running executable. The argument after the first "--nativeExecutable"
// wins when there is one; otherwise the system's answer with every link
// resolved (as the system states it when it cannot be resolved), or an empty
// path when the system's text does not fit 4096 bytes.
// Both ways write one line to standard error ("Found executable path: ..."
// or "Claimed it found a path: ...").
filesystem::path getApplicationExecutableName(const std::vector<std::string>& args);

// The bundle's "Contents" folder. The argument after the first
// "--nativeStartupPath" wins when there is one, taken as it is (nothing is
// appended); otherwise the folder of the running executable's bundle
// (platform/bundle_path.h) joined with "Contents".
filesystem::path getApplicationDir(const std::vector<std::string>& args);

// Whether `args` name both the executable and the bundle's "Contents" folder
// ("--nativeExecutable" and "--nativeStartupPath", each with an argument
// after it), so that the two calls above take them rather than what this
// program's own location says.
bool argumentsNameTheApplication(const std::vector<std::string>& args);

// The running executable as the system names it, every link resolved; never
// taken from the arguments. Empty when the system does not tell.
filesystem::path getRunningExecutablePath();

// The application bundle that held the running executable when this was
// first asked (bundlePathForExecutable of getRunningExecutablePath,
// platform/bundle_path.h). As a macOS main bundle's, the answer stays the
// same for the whole run, also after the bundle was exchanged.
filesystem::path getMainBundlePath();

// The relative path "jre.bundle/Contents/Home/bin/java", which the caller
// joins to a Java runtime folder.
filesystem::path getJavaExecutablePath();

// The process's arguments as the system keeps them, the executable first;
// empty when the system does not tell.
std::vector<std::string> getProcessArguments();

// Operating system.

// The system's version text, as the system gives it.
std::string getOSVersion();
// "OSX " followed by the version text.
std::string getOSFriendlyName();
// The architecture the program is built for: "x86_64".
std::string getOSArchitecture();
// Not called by either program; kept with the other process queries.
int64_t getPID();

bool is64Compatible();  // true
bool isWindows();       // false
bool isOSX();           // true
bool isLinux();         // false
bool shouldUseJar();    // false: the launcher jar is not the way to start here

// The user's preferred languages as language-REGION tags, most preferred
// first; duplicates stay. A language with no region gives "<language>-(null)".
std::vector<std::string> getOSLanguages();

// True when some interface is up, running, not the loopback interface, and
// has an IPv4 or IPv6 address. Nothing is sent on the network. A test
// override can replace the answer (platform/network_interfaces.h).
bool hasNetworkAccess();

// Message boxes. Both block until the alert is answered.

// An alert with the bold heading `heading`, the body `text` and one "OK"
// button.
void showMessageBox(std::string text, std::string heading);

// The same alert with the buttons "No" (the default) and "Yes". True unless
// the answer is "Yes".
// Not called by either program; kept for a question the user answers.
bool showConfirmationBox(std::string text, std::string heading);

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_PLATFORM_H_
