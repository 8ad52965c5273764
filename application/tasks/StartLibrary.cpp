/*
 * Resolves the game data folder, the Java executable and the launcher folder to absolute paths,
 * loads the platform's core library from the last, and runs it. Each step depends on the one
 * before, so the first failure is reported and ends the start with false before the core runs. The
 * logger, version, credits and manifest URL are handed to the plugin before RunLauncher, whose
 * return ends the work.
 */
#include "tasks/StartLibrary.h"

#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "BuildConfig.h"
#include "Credits.h"
#include "LauncherPlugin.h"
#include "filesystem/path.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "platform/platform.h"
#include "utils/SentryLogger.h"
#include "utils/Settings.h"

namespace {

using brenik::filesystem::path;

// The real path of an existing `entry`; empty after an error report with
// `failure` when it cannot be resolved.
std::optional<path> absoluteOrReport(const brenik::filesystem::base_filesystem& fs,
                                     const path& entry, const char* failure) {
  std::error_code error;
  path absolute = fs.absolute_path(entry, error);
  // An empty result counts as a failure even without an error code; otherwise the caller would
  // join a file name onto nothing and get a relative path.
  if (error || absolute == path()) {
    BRENIK_ERROR_EVENT(Error) << failure;
    return std::nullopt;
  }
  return absolute;
}

// The core's file name in the launcher component folder, or empty when the
// platform has none.
std::optional<std::string> coreFileName() {
  if (brenik::platform::isWindows()) return "launcher.dll";
  if (brenik::platform::isOSX()) return "launcher.bundle";
  if (brenik::platform::isLinux()) return "liblauncher.so";
  return std::nullopt;
}

}  // namespace

bool StartLibrary(Settings& settings, int argc, char** argv) {
  // The temporary file system lives until the full return expression is evaluated, so the
  // reference stays valid for the whole call.
  return StartLibrary(settings, argc, argv, brenik::filesystem::posix_filesystem());
}

bool StartLibrary(Settings& settings, int argc, char** argv,
                  const brenik::filesystem::base_filesystem& fs) {
  const std::optional<path> gameDataDir = absoluteOrReport(
      fs, settings.workDir, "Could not determine absolute path for GameDataDirectory!");
  if (!gameDataDir) return false;
  const std::optional<path> javaExecutable =
      absoluteOrReport(fs, settings.javaDir / brenik::platform::getJavaExecutablePath(),
                       "Could not determine absolute path for the JRE executable!");
  if (!javaExecutable) return false;
  const std::optional<path> launcherDir = absoluteOrReport(
      fs, settings.launcherDir, "Could not determine absolute path for the core launcher component!");
  if (!launcherDir) return false;

  const std::optional<std::string> fileName = coreFileName();
  if (!fileName) {
    BRENIK_ERROR_EVENT(Error) << "StartLibrary: No suitable branch for this OS";
    return false;
  }
  // On Linux, a launcher folder resolved to /opt/app gives /opt/app/liblauncher.so.
  const path corePath = *launcherDir / *fileName;

  BRENIK_BREADCRUMB(Info, Startup) << "Starting " << corePath << " with " << *javaExecutable;

  LauncherPlugin plugin(corePath, LauncherPlugin::LauncherType::MainGame);
  // Unlike the failures above, this one is also shown to the user in a message box, with the load
  // status by name.
  if (plugin.status() != LoadStatus::Loaded) {
    // The path in its plain stream form: the user reads this text.
    std::ostringstream text;
    text << "Couldn't load launcher core from " << corePath << ": "
         << loadStatusName(plugin.status());
    BRENIK_BREADCRUMB(Error, Startup) << text.str();
    brenik::platform::showMessageBox(text.str(), settings.messageBoxTitle);
    return false;
  }

  BRENIK_BREADCRUMB(Info, Startup) << "Running launcher!";
  // Without an open log the plugin is given no logger, and the start goes on.
  if (logging::isOpen()) plugin.SetLogger(logging::share());
  plugin.SetBootstrapVersionInfo(BootstrapBuildConfig.bootstrapVersion,
                                 BootstrapBuildConfig.commitHash, BootstrapBuildConfig.buildTime);
  plugin.SetBootstrapLicenseInfo(getSerializedCredits());
  plugin.SetUpdateManifestURL(BootstrapBuildConfig.manifestUrl);

  // The lock folder is optional: when unset, the core receives an empty string. It is passed as
  // configured, without the absolute-path check the other three get.
  const std::string lockDir = settings.lockDir ? settings.lockDir->toUnixyPath() : std::string();
  const int result = plugin.RunLauncher(gameDataDir->toUnixyPath(), javaExecutable->toUnixyPath(),
                                        lockDir, argc, argv);
  BRENIK_BREADCRUMB(Info, Shutdown) << "Launcher ended with " << result;
  // True says that the core ran, not that it ended well: a result of 1 is logged and still returns
  // true.
  return true;
}
