#include "main.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "BuildConfig.h"
#include "Common.h"
#include "RelaunchMarker.h"
#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"
#include "filesystem/posix_filesystem.h"
#include "io/File.h"
#include "logging/Internal.h"
#include "main_testing.h"
#include "platform/file_lock.h"
#include "platform/folder_exchange.h"
#include "platform/platform.h"
#include "tasks/BundleUpdateSite.h"
#include "tasks/LockWait.h"
#include "tasks/StartJar.h"
#include "tasks/StartLibrary.h"
#include "tasks/UpdateBootstrap.h"
#include "tasks/UpdateFerrowComponent.h"
#include "utils/LauncherConfiguration.h"
#include "utils/SentryLogger.h"
#include "utils/Settings.h"

namespace {

using brenik::filesystem::base_filesystem;
using brenik::filesystem::path;
using brenik::platform::FileLock;
using FileSystem = std::shared_ptr<base_filesystem>;

constexpr int kDone = 0;
constexpr int kFailed = 1;
// What follows a platform that is none of the known ones.
constexpr int kUnrecognizedPlatform = 0;

// The update locks: one in the work folder, one beside the staging folder,
// since the temporary folder does not follow "--workDir" and two work
// folders may share it.
constexpr const char* kWorkFolderLockName = ".update.lock";
const std::string kStagingLockName = std::string(kStagingFolderName) + ".lock";
constexpr const char* kRuntimeName = "Java runtime";
constexpr const char* kUninstallSwitch = "--clean";
constexpr const char* kRepairSwitch = "--repair";
// What an uninstall removes from the application folder, in this order.
constexpr const char* kUninstalledEntries[] = {
    "tmp", "game", "runtime", "tools", "nativelog.txt", "launcherLog.txt", "launcher.dll"};

// Stands in for a missing window: the updates run without being shown.
class HiddenWindow : public Window {
 public:
  void setProgress(double) override {}
  void setTitle(const std::string&) override {}
  void setStatus(std::string) override {}
  void show() override {}
  void setIndeterminate(bool) override {}
};

void showBox(const Settings& settings, const std::string& text) {
  brenik::platform::showMessageBox(text, settings.messageBoxTitle);
}

// A switch is one whole argument, compared exactly.
bool hasSwitch(const std::vector<std::string>& args, const char* name) {
  return std::find(args.begin(), args.end(), name) != args.end();
}

// A flag without its entry has nothing to install: updating it fails.
UpdateEntry entryOf(const std::optional<UpdateEntry>& entry) {
  return entry.value_or(UpdateEntry{});
}

bool updateCommonComponents(brenik::net::NetQueue& queue, Settings& settings, Window& window,
                            LauncherConfiguration& config, const FileSystem& fs) {
  const brenik::filesystem::path staging = settings.tmpDir / kStagingFolderName;
  if (config.shouldUpdateLauncher()) {
    BRENIK_BREADCRUMB(Info, Update) << "Game launcher outdated!";
    const bool useJar = brenik::platform::shouldUseJar();
    const UpdateEntry entry = entryOf(useJar ? config.javaLauncherEntry : config.coreEntry);
    if (!UpdateFerrowComponent(queue, entry, Settings::getApplicationName(), settings.launcherDir,
                               staging, window, fs)) {
      showBox(settings, brenik::platform::shouldUseJar()
                            ? settings.javaLauncherUpdateFailedMessage
                            : settings.nativeLauncherUpdateFailedMessage);
      return false;
    }
  }
  if (config.shouldUpdateJavaRuntime()) {
    BRENIK_BREADCRUMB(Info, Update) << "Runtime outdated!";
    if (!UpdateFerrowComponent(queue, entryOf(config.jreEntry), kRuntimeName, settings.javaDir,
                               staging, window, fs)) {
      showBox(settings, settings.runtimeUpdateFailedMessage);
      return false;
    }
  }
  return true;
}

// Held until the run returns, so that one update at a time runs on an
// installation and on a staging folder. The kernel releases them when the
// process ends, so a killed run never leaves a stale lock behind.
struct UpdateLocks {
  FileLock workFolder;
  FileLock staging;
};

enum class LockOutcome {
  Decide,             // held, or passed over: the run goes on to its decision
  Refused,            // a lock file cannot be made or opened
  GaveUp,             // another run held a lock for as long as the run may wait
  ExchangedMeanwhile  // held, but another run exchanged this program's bundle
};

// Whether the running program lies in the bundle that `settings` name.
bool runsFromTheBundle(const Settings& settings, const base_filesystem& fs) {
  const std::optional<BundleUpdateSite> site = BundleUpdateSite::of(settings, fs);
  if (!site) return false;
  std::error_code ec;
  return fs.is_in_subtree(site->bundle, brenik::platform::getRunningExecutablePath(), ec);
}

// What a run that waits before its decision shows: the title of the
// launcher's own update, the one a start that finds an update due most
// often shows.
std::string waitingTitle() { return "Updating " + Settings::getApplicationName() + "..."; }

// Takes `lock` on `file` through `lockWait`; an error event when the file
// cannot be made or opened.
LockOutcome takeLock(LockWait& lockWait, const path& file, FileLock& lock) {
  std::error_code ec;
  switch (lockWait.take(file, waitingTitle(), lock, ec)) {
    case LockWait::Result::Held:
    case LockWait::Result::WithoutLock:
      return LockOutcome::Decide;
    case LockWait::Result::GaveUp:
      return LockOutcome::GaveUp;
    case LockWait::Result::Failed:
      break;
  }
  BRENIK_ERROR_EVENT(Error) << file << " cannot be used as a lock: " << ec.message();
  return LockOutcome::Refused;
}

LockOutcome holdUpdateLocks(const Settings& settings, UpdateLocks& locks, LockWait& lockWait,
                            const base_filesystem& fs) {
  std::error_code ec;
  // The settings made it the current folder.
  const path applicationFolder = fs.getcwd(ec);
  const bool inBundle = runsFromTheBundle(settings, fs);
  LockOutcome outcome =
      takeLock(lockWait, settings.workDir / kWorkFolderLockName, locks.workFolder);
  if (outcome == LockOutcome::Decide) {
    outcome = takeLock(lockWait, settings.tmpDir / kStagingLockName, locks.staging);
  }
  if (outcome != LockOutcome::Decide || !lockWait.waited()) return outcome;
  // The run waited for may have exchanged the bundle that holds it.
  if (!applicationFolder.components.empty()) fs.chdir(applicationFolder, ec);
  if (inBundle && !runsFromTheBundle(settings, fs)) return LockOutcome::ExchangedMeanwhile;
  return LockOutcome::Decide;
}

// The entries are relative: they are taken in the current folder, which
// the settings made the application folder. Absent entries and failed
// removals are passed over silently.
void uninstall(const base_filesystem& fs) {
  logging::log(logging::Severity::Info, __FILE__, __LINE__) << "Uninstalling verdane launcher";
  for (const char* entry : kUninstalledEntries) {
    File(brenik::filesystem::path::fromAbstractPath(entry), fs).remove();
  }
}

int windowsMain(brenik::net::NetQueue& queue, Window& window, Settings& settings,
                const std::vector<std::string>& args, const std::string& productManifestUrl,
                const FileSystem& fs, LockWait& lockWait) {
  if (hasSwitch(args, kUninstallSwitch)) {
    uninstall(*fs);
    return kDone;
  }
  if (hasSwitch(args, kRepairSwitch)) {
    logging::log(logging::Severity::Info, __FILE__, __LINE__) << "Triggering Windows repair flow";
    return kDone;
  }
  LauncherConfiguration config(queue, settings, productManifestUrl, *fs);
  if (config.shouldUpdateBootstrap()) {
    BRENIK_BREADCRUMB(Info, Update) << "Updating bootstrap...";
    if (UpdateBootstrap(queue, entryOf(config.bootstrapEntry), window, settings, fs,
                        brenik::platform::exchangeFolders, lockWait)) {
      return kDone;
    }
    showBox(settings, settings.nativeLauncherUpdateFailedMessage);
    return kFailed;
  }
  if (!updateCommonComponents(queue, settings, window, config, fs)) {
    BRENIK_ERROR_EVENT(Error) << "Updating common component failed!";
    return kFailed;
  }
  if (brenik::platform::shouldUseJar()) {
    if (StartJar(settings)) return kDone;
    BRENIK_ERROR_EVENT(Error) << "Start jar failed!";
  } else {
    if (StartLibrary(settings, 0, nullptr, *fs)) return kDone;
    BRENIK_ERROR_EVENT(Error) << "Start library failed!";
  }
  showBox(settings, settings.runtimeStartFailedMessage);
  return kFailed;
}

// Takes the components `handedOver` lists out of the due updates.
void leaveHandedOverAlone(LauncherConfiguration& config, const RelaunchMarker& handedOver) {
  for (const auto& [component, version] : handedOver) {
    if (config.dropDueUpdate(component)) {
      BRENIK_BREADCRUMB(Info, Update) << "The updater ran for " << component << " " << version
                                      << " earlier in this start, so it is not updated again.";
    }
  }
}

// macOS and Linux: the updates only; the launcher is started by whoever
// runs this sequence once it has ended.
int updateOnlyMain(brenik::net::NetQueue& queue, Window& window, Settings& settings,
                   const std::string& productManifestUrl, const FileSystem& fs,
                   const RelaunchMarker& handedOver, LockWait& lockWait) {
  LauncherConfiguration config(queue, settings, productManifestUrl, *fs);
  leaveHandedOverAlone(config, handedOver);
  if (config.shouldUpdateBootstrap()) {
    BRENIK_BREADCRUMB(Info, Update) << "Updating bootstrap...";
    if (!UpdateBootstrap(queue, entryOf(config.bootstrapEntry), window, settings, fs,
                         brenik::platform::exchangeFolders, lockWait)) {
      BRENIK_ERROR_EVENT(Error) << "Updating bootstrap failed!";
      showBox(settings, settings.nativeLauncherUpdateFailedMessage);
      return kFailed;
    }
    // A repair goes on to the components: the relaunched bundle, which does
    // not repair, would find them current however damaged they are.
    if (settings.updateBehaviour != UpdateBehaviour::Force) return kDone;
  }
  if (updateCommonComponents(queue, settings, window, config, fs)) return kDone;
  BRENIK_ERROR_EVENT(Error) << "Updating common component failed!";
  return kFailed;
}

// The start sequence behind every form of commonMain.
int runCommonMain(brenik::net::NetQueue& queue, Window* window, std::vector<std::string>& args,
                  const std::string& productManifestUrl, const FileSystem& fs,
                  const RelaunchMarker& handedOver, std::chrono::milliseconds lockWaitLimit);

}  // namespace

int commonMain(brenik::net::NetQueue& queue, Window* window, std::vector<std::string>& args) {
  return commonMain(queue, window, args, BootstrapBuildConfig.manifestUrl);
}

int commonMain(brenik::net::NetQueue& queue, Window* window, std::vector<std::string>& args,
               const std::string& productManifestUrl) {
  return commonMain(queue, window, args, productManifestUrl,
                    std::make_shared<brenik::filesystem::posix_filesystem>());
}

int commonMain(brenik::net::NetQueue& queue, Window* window, std::vector<std::string>& args,
               const std::string& productManifestUrl, const FileSystem& fs) {
  return commonMain(queue, window, args, productManifestUrl, fs, RelaunchMarker{});
}

int commonMain(brenik::net::NetQueue& queue, Window* window, std::vector<std::string>& args,
               const std::string& productManifestUrl, const FileSystem& fs,
               const RelaunchMarker& handedOver) {
  return runCommonMain(queue, window, args, productManifestUrl, fs, handedOver,
                       LockWait::kLimit);
}

int commonMain(brenik::net::NetQueue& queue, Window* window, std::vector<std::string>& args,
               const std::string& productManifestUrl, const FileSystem& fs,
               std::chrono::milliseconds lockWaitLimit) {
  return runCommonMain(queue, window, args, productManifestUrl, fs, RelaunchMarker{},
                       lockWaitLimit);
}

namespace {

int runCommonMain(brenik::net::NetQueue& queue, Window* window, std::vector<std::string>& args,
                  const std::string& productManifestUrl, const FileSystem& fs,
                  const RelaunchMarker& handedOver, std::chrono::milliseconds lockWaitLimit) {
  Settings settings = commonSetup(args, *fs);
  blacklistUserFolders(settings);
  if (!settings.checkValidStartDirectory()) {
    BRENIK_ERROR_EVENT(Error) << "Invalid start directory!";
    showBox(settings, settings.startDirectoryError);
    return kFailed;
  }
  if (!settings.checkValidApplicationDirectory()) {
    BRENIK_ERROR_EVENT(Error) << "Could not access application directory.";
    showBox(settings, settings.applicationDirectoryError);
    return kFailed;
  }
  HiddenWindow hidden;
  Window& shown = window != nullptr ? *window : hidden;
  // One limit for every wait of the run, the bundle's lock included.
  LockWait lockWait(shown, lockWaitLimit);
  UpdateLocks locks;
  switch (holdUpdateLocks(settings, locks, lockWait, *fs)) {
    case LockOutcome::Refused:
    case LockOutcome::GaveUp:
      showBox(settings, settings.nativeLauncherUpdateFailedMessage);
      return kFailed;
    case LockOutcome::ExchangedMeanwhile:
      BRENIK_BREADCRUMB(Info, Update) << "The bundle was updated while this run waited; "
                                         "the relaunched bootstrap decides.";
      return kDone;
    case LockOutcome::Decide:
      break;
  }
  if (!removeBundleUpdateLeftovers(settings, lockWait, waitingTitle(), *fs)) {
    showBox(settings, settings.nativeLauncherUpdateFailedMessage);
    return kFailed;
  }
  if (brenik::platform::isWindows()) {
    return windowsMain(queue, shown, settings, args, productManifestUrl, fs, lockWait);
  }
  if (brenik::platform::isOSX() || brenik::platform::isLinux()) {
    return updateOnlyMain(queue, shown, settings, productManifestUrl, fs, handedOver, lockWait);
  }
  BRENIK_ERROR_EVENT(Error) << "Unrecognized OS!";
  return kUnrecognizedPlatform;
}

}  // namespace
