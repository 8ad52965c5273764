// Running the launcher core in this process once no update is due.

#ifndef BRENIK_APPLICATION_TASKS_STARTLIBRARY_H_
#define BRENIK_APPLICATION_TASKS_STARTLIBRARY_H_

#include "filesystem/base_filesystem.h"

class Settings;

// Makes the game data folder, the Java executable of `settings.javaDir` and
// the launcher component folder absolute (each must exist), loads the core
// bundle of the component folder, hands it the logger (only while the log
// file is open), the bootstrap's version data, the credits JSON and the
// build configuration's manifest URL, and runs it on this thread with the
// two absolute paths, the lock folder as given (or "" without one) and
// `argc`/`argv` unchanged. Blocks until the core's run returns.
//
// False when a folder cannot be made absolute (an error report for the
// first that fails), the platform has no core file, or the core cannot be
// loaded (an error line and a message box captioned
// `settings.messageBoxTitle`); true once the core has run, whatever it
// returned. The core is released before the function returns.
bool StartLibrary(Settings& settings, int argc, char** argv);
// The same, making the folders absolute through `fs`.
bool StartLibrary(Settings& settings, int argc, char** argv,
                  const brenik::filesystem::base_filesystem& fs);

#endif  // BRENIK_APPLICATION_TASKS_STARTLIBRARY_H_
