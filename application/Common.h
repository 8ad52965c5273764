// The start-up steps shared by the entry points: the crash-report client, the
// settings of the run and the block of information lines that describes it.

#ifndef BRENIK_APPLICATION_COMMON_H_
#define BRENIK_APPLICATION_COMMON_H_

#include <string>
#include <vector>

#include "filesystem/base_filesystem.h"
#include "utils/Settings.h"

// Creates the process's crash-report client for `release` from the build
// configuration and stores it in sentry::SentryClient::instance, unless one
// exists. Never destroyed: reports may be made until the process ends.
void createReportClient(const std::string& release);

// Takes the C locale of every category from the environment, builds the
// settings from `args` (which they append to and keep a pointer to) and
// writes the information lines.
Settings commonSetup(std::vector<std::string>& args);
// The same, building the settings through `fs`.
Settings commonSetup(std::vector<std::string>& args,
                     const brenik::filesystem::base_filesystem& fs);

// Registers with the report scrubber the parent of each of the user's
// folders of `settings` (appDir, workDir, launcherDir, javaDir, tmpDir, in
// this order), then the user's home folder itself, each in its unixy and
// then its abstract text form, so that the part of a path that names the
// user stays out of every later report.
void blacklistUserFolders(const Settings& settings);

// Ten lines, each an Info log line and a breadcrumb of category config:
// version, operating system, the application-data folder, the executable,
// the five folders of `settings` (each shortened, or scrubbed once the
// user's folders are registered) and the 64-bit flag; then the proxy lines.
void printRuntimeInfo(const Settings& settings);

// One line for each part of ProxyInformation::instance that is present
// (auto-configuration, manual proxy, bypass list), in that order, telling
// only that it is present.
void printProxyInformation();

#endif  // BRENIK_APPLICATION_COMMON_H_
