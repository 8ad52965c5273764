#include "main.h"

#include <algorithm>

#include "BuildConfig.h"
#include "Common.h"
#include "filesystem/path.h"
#include "io/File.h"
#include "logging/Internal.h"
#include "platform/platform.h"
#include "tasks/StartJar.h"
#include "tasks/StartLibrary.h"
#include "tasks/UpdateBootstrap.h"
#include "tasks/UpdateFerrowComponent.h"
#include "utils/LauncherConfiguration.h"
#include "utils/SentryLogger.h"
#include "utils/Settings.h"

#define START_ERROR_EVENT                                                   \
  sentry::logMessage(sentry::details::Severity::Error, __FILE__, __LINE__) \
      << logging::log(logging::Severity::Error, __FILE__, __LINE__)

#define START_UPDATE_BREADCRUMB                                                      \
  sentry::logBreadCrumb(sentry::details::Severity::Info, __FILE__, __LINE__,        \
                        sentry::details::Category::Update, "default")               \
      << logging::log(logging::Severity::Info, __FILE__, __LINE__)

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
// What follows a platform that is none of the known ones.
constexpr int kUnrecognizedPlatform = 0;

constexpr const char* kStagingFolderName = "FerrowStaging";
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
                            LauncherConfiguration& config) {
  const brenik::filesystem::path staging = settings.tmpDir / kStagingFolderName;
  if (config.shouldUpdateLauncher()) {
    START_UPDATE_BREADCRUMB << "Game launcher outdated!";
    const bool useJar = brenik::platform::shouldUseJar();
    const UpdateEntry entry = entryOf(useJar ? config.javaLauncherEntry : config.coreEntry);
    if (!UpdateFerrowComponent(queue, entry, Settings::getApplicationName(), settings.launcherDir,
                               staging, window)) {
      showBox(settings, brenik::platform::shouldUseJar()
                            ? settings.javaLauncherUpdateFailedMessage
                            : settings.nativeLauncherUpdateFailedMessage);
      return false;
    }
  }
  if (config.shouldUpdateJavaRuntime()) {
    START_UPDATE_BREADCRUMB << "Runtime outdated!";
    if (!UpdateFerrowComponent(queue, entryOf(config.jreEntry), kRuntimeName, settings.javaDir,
                               staging, window)) {
      showBox(settings, settings.runtimeUpdateFailedMessage);
      return false;
    }
  }
  return true;
}

// The entries are relative: they are taken in the current folder, which
// the settings made the application folder. Absent entries and failed
// removals are passed over silently.
void uninstall() {
  logging::log(logging::Severity::Info, __FILE__, __LINE__) << "Uninstalling verdane launcher";
  for (const char* entry : kUninstalledEntries) {
    File(brenik::filesystem::path::fromAbstractPath(entry)).remove();
  }
}

int windowsMain(brenik::net::NetQueue& queue, Window& window, Settings& settings,
                const std::vector<std::string>& args, const std::string& productManifestUrl) {
  if (hasSwitch(args, kUninstallSwitch)) {
    uninstall();
    return kDone;
  }
  if (hasSwitch(args, kRepairSwitch)) {
    logging::log(logging::Severity::Info, __FILE__, __LINE__) << "Triggering Windows repair flow";
    return kDone;
  }
  LauncherConfiguration config(queue, settings, productManifestUrl);
  if (config.shouldUpdateBootstrap()) {
    START_UPDATE_BREADCRUMB << "Updating bootstrap...";
    if (UpdateBootstrap(queue, entryOf(config.bootstrapEntry), window, settings)) return kDone;
    showBox(settings, settings.nativeLauncherUpdateFailedMessage);
    return kFailed;
  }
  if (!updateCommonComponents(queue, settings, window, config)) {
    START_ERROR_EVENT << "Updating common component failed!";
    return kFailed;
  }
  if (brenik::platform::shouldUseJar()) {
    if (StartJar(settings)) return kDone;
    START_ERROR_EVENT << "Start jar failed!";
  } else {
    if (StartLibrary(settings, 0, nullptr)) return kDone;
    START_ERROR_EVENT << "Start library failed!";
  }
  showBox(settings, settings.runtimeStartFailedMessage);
  return kFailed;
}

// macOS and Linux: the updates only; the launcher is started by whoever
// runs this sequence once it has ended.
int updateOnlyMain(brenik::net::NetQueue& queue, Window& window, Settings& settings,
                   const std::string& productManifestUrl) {
  LauncherConfiguration config(queue, settings, productManifestUrl);
  if (config.shouldUpdateBootstrap()) {
    START_UPDATE_BREADCRUMB << "Updating bootstrap...";
    if (UpdateBootstrap(queue, entryOf(config.bootstrapEntry), window, settings)) return kDone;
    START_ERROR_EVENT << "Updating bootstrap failed!";
    showBox(settings, settings.nativeLauncherUpdateFailedMessage);
    return kFailed;
  }
  if (updateCommonComponents(queue, settings, window, config)) return kDone;
  START_ERROR_EVENT << "Updating common component failed!";
  return kFailed;
}

}  // namespace

int commonMain(brenik::net::NetQueue& queue, Window* window, std::vector<std::string>& args) {
  return commonMain(queue, window, args, BootstrapBuildConfig.manifestUrl);
}

int commonMain(brenik::net::NetQueue& queue, Window* window, std::vector<std::string>& args,
               const std::string& productManifestUrl) {
  Settings settings = commonSetup(args);
  if (!settings.checkValidStartDirectory()) {
    START_ERROR_EVENT << "Invalid start directory!";
    showBox(settings, settings.startDirectoryError);
    return kFailed;
  }
  if (!settings.checkValidApplicationDirectory()) {
    START_ERROR_EVENT << "Could not access application directory.";
    showBox(settings, settings.applicationDirectoryError);
    return kFailed;
  }
  HiddenWindow hidden;
  Window& shown = window != nullptr ? *window : hidden;
  if (brenik::platform::isWindows()) {
    return windowsMain(queue, shown, settings, args, productManifestUrl);
  }
  if (brenik::platform::isOSX() || brenik::platform::isLinux()) {
    return updateOnlyMain(queue, shown, settings, productManifestUrl);
  }
  START_ERROR_EVENT << "Unrecognized OS!";
  return kUnrecognizedPlatform;
}
