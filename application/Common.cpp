#include "Common.h"

#include <clocale>
#include <mutex>

#include "BuildConfig.h"
#include "ProxyInformation.h"
#include "logging/Internal.h"
#include "platform/platform.h"
#include "utils/ReportClient.h"
#include "utils/SentryAPI.h"
#include "utils/SentryLogger.h"

// Starts one statement: an Info line with a breadcrumb of category config.
// A macro, since the statement reports when its objects are destroyed at
// its end.
#define BRENIK_CONFIG_LINE                                                   \
  sentry::logBreadCrumb(sentry::details::Severity::Info, __FILE__, __LINE__, \
                        sentry::details::Category::Config, "default")        \
      << logging::log(logging::Severity::Info, __FILE__, __LINE__)

namespace {

void blacklistParentFolder(const brenik::filesystem::path& folder) {
  const brenik::filesystem::path parent = folder.parent_path();
  sentry::safeBlacklist(parent.toUnixyPath());
  sentry::safeBlacklist(parent.toAbstractPath());
}

}  // namespace

void blacklistUserFolders(const Settings& settings) {
  for (const brenik::filesystem::path* folder : {&settings.appDir, &settings.workDir,
                                                 &settings.launcherDir, &settings.javaDir,
                                                 &settings.tmpDir}) {
    blacklistParentFolder(*folder);
  }
}

Settings commonSetup(std::vector<std::string>& args) {
  std::setlocale(LC_ALL, "");
  Settings settings(args);
  printRuntimeInfo(settings);
  return settings;
}

void printRuntimeInfo(const Settings& settings) {
  BRENIK_CONFIG_LINE << "Native Launcher Version: " << BootstrapBuildConfig.bootstrapVersion;
  BRENIK_CONFIG_LINE << "Operating System: " << brenik::platform::getOSFriendlyName();
  BRENIK_CONFIG_LINE << "Application Data directory: " << Settings::getAppDataFolder();
  BRENIK_CONFIG_LINE << "Executable Path: " << settings.executablePath;
  BRENIK_CONFIG_LINE << "App Directory dir: " << settings.appDir;
  BRENIK_CONFIG_LINE << "Game data directory: " << settings.workDir;
  BRENIK_CONFIG_LINE << "Launcher dir: " << settings.launcherDir;
  BRENIK_CONFIG_LINE << "Java dir: " << settings.javaDir;
  BRENIK_CONFIG_LINE << "TmpDir dir: " << settings.tmpDir;
  BRENIK_CONFIG_LINE << "x64: " << (settings.x64 ? "true" : "false");
  printProxyInformation();
}

void printProxyInformation() {
  const ProxyInformation& proxy = ProxyInformation::instance;
  if (!proxy.autoConfigURL.empty()) BRENIK_CONFIG_LINE << "Auto configured proxy is used";
  if (!proxy.manualProxy.empty()) BRENIK_CONFIG_LINE << "Specified proxy is used";
  if (!proxy.bypassList.empty()) BRENIK_CONFIG_LINE << "A Proxy bypass list is used ";
}

void createReportClient(const std::string& release) {
  std::lock_guard<std::mutex> lock(sentry::SentryClient::instanceMutex);
  if (sentry::SentryClient::instance != nullptr) return;
  sentry::SentryClient::instance =
      new sentry::SentryClient(release, BootstrapBuildConfig.reportHost,
                               BootstrapBuildConfig.reportProjectId, BootstrapBuildConfig.reportKey);
}
