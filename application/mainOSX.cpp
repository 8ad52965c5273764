// The process entry of the bootstrap.

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "BuildConfig.h"
#include "Common.h"
#include "Credits.h"
#include "MainQueueSettings.h"
#include "RelaunchMarker.h"
#include "UpdaterHandOver.h"
#include "ferrow/Manifests.h"
#include "filesystem/path.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "net/NetQueue.h"
#include "net/curlwrap.h"
#include "platform/file_lock.h"
#include "platform/platform.h"
#include "tasks/BundleUpdateSite.h"
#include "tasks/StartLibrary.h"
#include "utils/LauncherConfiguration.h"
#include "utils/SentryLogger.h"
#include "utils/Settings.h"

namespace {

// The switch of a start by the launcher's own user interface, which keeps
// the log to itself: compared exactly.
constexpr const char* kNoLogFileSwitch = "--launcherui";
constexpr const char* kLogFileName = "launcher_log.txt";

// Process exit codes.
constexpr int kExitCannotRun = -1;
constexpr int kExitCoreRan = 0;
constexpr int kExitStartFailed = 1;

}  // namespace

int main(int argc, char** argv) {
  const std::string version = BootstrapBuildConfig.bootstrapVersion;
  // Held in memory until the log file opens, so it becomes the file's first
  // line: it is logged before the report client exists, whose request queue
  // logs its own set-up line.
  logging::log(logging::Severity::Info, __FILE__, __LINE__)
      << "Running launcher bootstrap (version " << version << ")";
  createReportClient("launcher-bootstrap@" + version);
  sentry::logBreadCrumb(sentry::details::Severity::Info, __FILE__, __LINE__,
                        sentry::details::Category::Startup)
      << "Running launcher bootstrap (version " << version << ")";
  registerLicenseTypes();

  brenik::filesystem::posix_filesystem fs;
  std::error_code ec;
  const brenik::filesystem::path logPath = Settings::getAppDataFolder() / kLogFileName;
  std::vector<std::string> args = brenik::platform::getProcessArguments();
  const bool useLogFile = std::find(args.begin(), args.end(), kNoLogFileSwitch) == args.end();
  if (useLogFile) logging::open(fs, logPath, false);

  Settings settings = commonSetup(args, fs);
  blacklistUserFolders(settings);

  if (!fs.is_writable(settings.executablePath, ec)) {
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "main executable is not writable: " << settings.executablePath;
    brenik::platform::showMessageBox(settings.readOnlyLocationMessage, settings.messageBoxTitle);
    return kExitCannotRun;
  }
  if (!brenik::net::initialize()) {
    brenik::platform::showMessageBox(settings.networkInitFailedMessage, settings.messageBoxTitle);
    return kExitCannotRun;
  }

  ferrow::init();
  // Never waits: an update under way removes its own copy.
  removeBundleUpdateLeftovers(settings, brenik::platform::FileLock::Wait::Never, fs);
  brenik::net::NetQueue queue(mainQueueSettings());
  // Taken out of the environment here, so that the core never inherits it;
  // the updater gets it explicitly.
  const RelaunchMarker relaunchedFor = takeRelaunchMarker();
  // Destroyed before the queue: it is the queue's client.
  LauncherConfiguration configuration(queue, settings, BootstrapBuildConfig.manifestUrl, fs);
  // An update that came due again after it was handed over in this chain of
  // relaunches could be handed over for ever: the installed core starts
  // once every due update is one of those.
  if (configuration.needsUpdate() && !repeatsHandOver(configuration, relaunchedFor)) {
    BRENIK_BREADCRUMB(Info, Update) << "We need to update - starting the updater.";
    return handOverToUpdater(argc, argv, settings, brenik::platform::getMainBundlePath(),
                             relaunchedFor, handOverMarker(configuration, relaunchedFor));
  }
  // Nothing is due without the manifest, but a folder that a killed update
  // left half done must not run; the next start with a network repairs it.
  if (!configuration.mayStartInstalledComponents(fs)) {
    brenik::platform::showMessageBox(settings.nativeLauncherUpdateFailedMessage,
                                     settings.messageBoxTitle);
    return kExitStartFailed;
  }
  if (StartLibrary(settings, argc, argv, fs)) return kExitCoreRan;
  // The next start installs the components again.
  configuration.invalidateVersions(fs);
  return kExitStartFailed;
}
