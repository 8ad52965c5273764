// Starting the legacy Java launcher, on platforms that start the launcher
// jar in place of the launcher core.

#ifndef BRENIK_APPLICATION_TASKS_STARTJAR_H_
#define BRENIK_APPLICATION_TASKS_STARTJAR_H_

class Settings;

// Runs the `java` executable of the Java runtime folder as
//   java -cp <launcherDir>/<jarName> <javaMainClass> [--winTen]
//        [--proxyHost <host> --proxyPort <port>] <the settings' Java arguments>
// in the game data folder, and blocks until it ends. "--winTen" when the
// operating system's friendly name holds "Windows 10" (case-sensitive); the
// proxy pair only with both host and port known. True once the Java
// launcher has run, whatever its exit status; false when it cannot be
// started.
bool StartJar(Settings& settings);

#endif  // BRENIK_APPLICATION_TASKS_STARTJAR_H_
